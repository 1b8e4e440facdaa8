/*
 * Holds the plain notice dialogs of binding. CDialog_BindMsg is the prompt offering to bind, with
 * its text picked by m_nMode. CDialog_ConBindMsg is the prompt the flow shows when the cloud's
 * bind check returns OK, before it writes the user key. CDialog_nobind shows a notice with an
 * alert picture and the service telephone number appended to its template text. Each sets fonts
 * and colours in OnInitDialog; BindMsg and nobind paint their own white backgrounds.
 */
#include "bind_notices.h"

#include "service_telephone.h"

#include "PrefstoreAPI.h"
#include "client_globals.h"
#include "premultiply.h"
#include "resource.h"

using namespace first_gen;

// ---- CDialog_BindMsg ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_BindMsg, CDialogEx2)
ON_WM_ERASEBKGND()
ON_COMMAND(IDC_BIND_MSG_CLOSE, &CDialog_BindMsg::OnClose)
END_MESSAGE_MAP()

CDialog_BindMsg::CDialog_BindMsg() : CDialogEx2(IDD_BIND_MSG) {}

void CDialog_BindMsg::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_BIND_MSG_CLOSE, m_btnClose);
    DDX_Control(dx, IDOK, m_btnBind);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_BIND_MSG_BACKUP, m_staticBackup);
    DDX_Control(dx, IDC_BIND_MSG_UPGRADE, m_staticUpgrade);
    DDX_Control(dx, IDC_BIND_MSG_UPGRADE_REFUSED, m_staticRefused);
    // The three reason lines are bound in order to m_editLines, which the mode 0 case fills by
    // index.
    DDX_Control(dx, IDC_BIND_MSG_LINE1, m_editLines[0]);
    DDX_Control(dx, IDC_BIND_MSG_LINE2, m_editLines[1]);
    DDX_Control(dx, IDC_BIND_MSG_LINE3, m_editLines[2]);
}

BOOL CDialog_BindMsg::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceClose(*this, m_btnClose);
    m_btnCancel.SetCancelColours();
    const COLORREF text = RGB(0, 0, 0);
    for (CStaticEx* label : {&m_staticUpgrade, &m_staticRefused, &m_staticBackup}) LabelFont(*label, text);
    // The line edits use the secondary font size and a white background.
    for (CEditEx& line : m_editLines) {
        line.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, text);
        line.SetWhiteBackground();
    }
    static const wchar_t* const kLines[] = {L"Norqal与帐号绑定后，Norqal可以更好的保护帐号安全；",
                                            L"绑定后，才能对Norqal的备份文件进行加密保护；",
                                            L"绑定后可以获得更多功能体验。"};
    // Mode 0 fills and shows the three reason lines, 1 the upgrade text, 3 the refused-upgrade
    // text; any other mode, 2 included, shows the backup text.
    switch (m_nMode) {
        case 0:
            for (int i = 0; i < 3; ++i) {
                m_editLines[i].SetWindowText(kLines[i]);
                m_editLines[i].ShowWindow(SW_SHOW);
            }
            break;
        case 1:
            m_staticUpgrade.ShowWindow(SW_SHOW);
            break;
        case 3:
            m_staticRefused.ShowWindow(SW_SHOW);
            break;
        default:
            m_staticBackup.ShowWindow(SW_SHOW);
            break;
    }
    return TRUE;
}

BOOL CDialog_BindMsg::OnEraseBkgnd(CDC* dc) {
    // Returning TRUE tells Windows the background is done, so the default erase does not paint
    // over the white fill.
    FillWhite(*this, dc);
    return TRUE;
}

// ---- CDialog_ConBindMsg ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ConBindMsg, CDialogEx2)
END_MESSAGE_MAP()

CDialog_ConBindMsg::CDialog_ConBindMsg() : CDialogEx2(IDD_CON_BIND_MSG) {}

void CDialog_ConBindMsg::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnContinue);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_CON_BIND_MSG_TEXT, m_staticText);
}

BOOL CDialog_ConBindMsg::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    m_btnCancel.SetCancelColours();
    LabelFont(m_staticText, RGB(0, 0, 0));
    return TRUE;
}

// ---- CDialog_nobind ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_nobind, CDialogEx2)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDialog_nobind::CDialog_nobind() : CDialogEx2(IDD_NO_BIND), m_strTelephone(first_gen::ServiceTelephone()) {
    // AlphaBlend with per-pixel alpha expects premultiplied pixels; a failed load leaves the image
    // null, and OnEraseBkgnd then skips drawing it.
    if (m_imgAlert.Load(PrefstoreAPI::res_path(L"RES\\alert.png").c_str()) == S_OK)
        PremultiplyAlpha(m_imgAlert);
}

void CDialog_nobind::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDCANCEL, m_btnClose);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDC_NO_BIND_TEXT, m_staticText);
    DDX_Control(dx, IDC_NO_BIND_CONTACT, m_staticContact);
}

BOOL CDialog_nobind::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceClose(*this, m_btnClose);
    LabelFont(m_staticText, RGB(0, 0, 0));
    LabelFont(m_staticContact, RGB(0, 0, 0));
    // The template's text ends where the maker's number goes.
    CString contact = m_staticContact.GetWindowText();
    // The number is appended to the template's text, not put in place of it.
    contact += m_strTelephone.c_str();
    m_staticContact.SetWindowText(contact);
    return TRUE;
}

BOOL CDialog_nobind::OnEraseBkgnd(CDC* dc) {
    FillWhite(*this, dc);
    // The alert picture is drawn at its natural size at a fixed place, after the white fill so it
    // stays visible.
    if (!m_imgAlert.IsNull())
        m_imgAlert.AlphaBlend(dc->GetSafeHdc(), 30, 70, m_imgAlert.GetWidth(), m_imgAlert.GetHeight(), 0, 0,
                              m_imgAlert.GetWidth(), m_imgAlert.GetHeight());
    return TRUE;
}
