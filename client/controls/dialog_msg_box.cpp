/*
 * Runs the client's modal message box. ShowMsg stores the text, title, button type and icon kind
 * in members, sets the owner and enters DoModal; OnInitDialog then uses those members. It places
 * the close button, fills in the title and text, recolours Cancel and No, picks the visible
 * buttons and loads the icon picture. Yes and No end the dialog directly, and the close button
 * cancels through CDialog. OnCtlColor adds the box's own band colours over those of its base.
 */
#include "dialog_msg_box.h"

#include "premultiply.h"
#include "PrefstoreAPI.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CDialog_MsgBox, CDialogEx2)
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_MSGBOX_CLOSE, &CDialog_MsgBox::OnCloseClicked)
ON_BN_CLICKED(IDYES, &CDialog_MsgBox::OnYesClicked)
ON_BN_CLICKED(IDNO, &CDialog_MsgBox::OnNoClicked)
END_MESSAGE_MAP()

CDialog_MsgBox::CDialog_MsgBox() : CDialogEx2(IDD_MSGBOX, nullptr) {
    m_brushGrey.CreateSolidBrush(RGB(153, 153, 153));
}

INT_PTR CDialog_MsgBox::ShowMsg(HWND owner, CString text, CString title, UINT type, UINT icon) {
    m_hOwner = owner;
    m_strText = text;
    m_strTitle = title;
    m_nType = type;
    m_nIcon = icon;
    // Owned by the caller's window, so the box stays in front of it and the caller waits.
    m_pParentWnd = owner && ::IsWindow(owner) ? CWnd::FromHandle(owner) : nullptr;
    return DoModal();
}

BOOL CDialog_MsgBox::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_hWnd) {
        // Only the four text buttons are checked; Enter on the close button goes through the base
        // class.
        for (const CButtonEx* button : {&m_btnOK, &m_btnCancel, &m_btnYes, &m_btnNo}) {
            if (button->m_hWnd && button->m_hWnd == msg->hwnd && button->IsWindowVisible() &&
                button->IsWindowEnabled()) {
                // Sending the focused button's own BN_CLICKED runs the same handler as a click,
                // and returning TRUE keeps the key away from the dialog manager.
                SendMessage(WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(msg->hwnd), BN_CLICKED),
                            reinterpret_cast<LPARAM>(msg->hwnd));
                return TRUE;
            }
        }
    }
    return CDialogEx2::PreTranslateMessage(msg);
}

const wchar_t* CDialog_MsgBox::IconPicture(UINT icon) {
    switch (icon) {
        case kIconInformation:
            return L"RES\\AppSkin_Info.png";
        case kIconAlert:
            return L"RES\\alert.png";
        case kIconSuccess:
            return L"RES\\AppSkin_finish.png";
        default:
            // An unknown kind gives an empty string, and ShowIcon then shrinks the icon control to
            // nothing.
            return L"";
    }
}

void CDialog_MsgBox::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_MSGBOX_CLOSE, m_btnClose);
    DDX_Control(dx, IDC_MSGBOX_TITLE, m_staticTitle);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDYES, m_btnYes);
    DDX_Control(dx, IDNO, m_btnNo);
    DDX_Control(dx, IDC_MSGBOX_TEXT, m_editText);
}

BOOL CDialog_MsgBox::OnInitDialog() {
    CDialogEx2::OnInitDialog();

    PlaceCloseButton(m_btnClose);

    m_staticTitle.SetTextFont(L"微软雅黑", 12, RGB(255, 255, 255));
    m_staticTitle.SetWindowText(m_strTitle);
    m_editText.SetWindowText(m_strText);

    // These are the same values that CButtonEx::SetCancelColours writes, set here on both Cancel
    // and No.
    for (CButtonEx* button : {&m_btnCancel, &m_btnNo}) {
        const COLORREF text[4] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255), RGB(153, 153, 153)};
        // Border order: normal, pressed, hover, disabled.
        const COLORREF border[4] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255), RGB(153, 153, 153)};
        for (int i = 0; i < 4; ++i) {
            button->m_crText[i] = text[i];
            button->m_crBorder[i] = border[i];
        }
    }

    PlaceButtons();
    ShowIcon();
    ::MessageBeep(MB_ICONINFORMATION);
    return TRUE;
}

void CDialog_MsgBox::PlaceButtons() {
    // The type is tested as bits with MB_OKCANCEL first, so MB_YESNOCANCEL and MB_RETRYCANCEL,
    // which share its bit, also show OK and Cancel.
    if (m_nType & MB_OKCANCEL) {
        m_btnOK.ShowWindow(SW_SHOW);
        m_btnCancel.ShowWindow(SW_SHOW);
        m_btnYes.ShowWindow(SW_HIDE);
        m_btnNo.ShowWindow(SW_HIDE);
    } else if (m_nType & MB_YESNO) {
        m_btnYes.ShowWindow(SW_SHOW);
        m_btnNo.ShowWindow(SW_SHOW);
        m_btnOK.ShowWindow(SW_HIDE);
        m_btnCancel.ShowWindow(SW_HIDE);
    } else {
        CRect text;
        m_editText.GetWindowRect(&text);
        ScreenToClient(&text);
        // OK alone moves under the text's right end: with the text's right edge at 300 and its
        // bottom at 120, OK sits at (198, 125).
        m_btnOK.SetWindowPos(nullptr, text.right - 102, text.bottom + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_btnOK.ShowWindow(SW_SHOW);
        m_btnCancel.ShowWindow(SW_HIDE);
        m_btnYes.ShowWindow(SW_HIDE);
        m_btnNo.ShowWindow(SW_HIDE);
    }
}

void CDialog_MsgBox::ShowIcon() {
    HWND icon = ::GetDlgItem(m_hWnd, IDC_MSGBOX_ICON);
    if (!icon) return;
    const wchar_t* picture = IconPicture(m_nIcon);
    // The image is destroyed first so that a later call can load into the same CImage.
    m_imageIcon.Destroy();
    if (*picture && m_imageIcon.Load(PrefstoreAPI::res_path(picture).c_str()) == S_OK) {
        PremultiplyAlpha(m_imageIcon);
        ::SendMessageW(icon, STM_SETIMAGE, IMAGE_BITMAP,
                       reinterpret_cast<LPARAM>(static_cast<HBITMAP>(m_imageIcon)));
        ::SetWindowPos(icon, nullptr, 0, 0, m_imageIcon.GetWidth(), m_imageIcon.GetHeight(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        ::SetWindowPos(icon, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

HBRUSH CDialog_MsgBox::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH result = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor != CTLCOLOR_DLG && ctlColor != CTLCOLOR_STATIC) return result;
    dc->SetBkMode(TRANSPARENT);
    int id = wnd && wnd->m_hWnd != m_hWnd ? ::GetDlgCtrlID(wnd->m_hWnd) : 0;
    // The box's own bands and title replace the base colours; the title text is blue on the band
    // brush.
    switch (id) {
        case IDC_MSGBOX_BOTTOM_BAND:
            dc->SetTextColor(RGB(153, 153, 153));
            return m_brushGrey;
        case IDC_MSGBOX_BAND:
            dc->SetTextColor(RGB(255, 255, 255));
            return m_brushBand;
        case IDC_MSGBOX_TITLE:
            dc->SetTextColor(RGB(0, 153, 255));
            return m_brushBand;
        default:
            dc->SetTextColor(RGB(0, 0, 0));
            return m_brushWhite;
    }
}
