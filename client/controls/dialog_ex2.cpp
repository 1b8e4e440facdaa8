/*
 * Gives the client's dialogs their common look: a drag band, white title text, black on white
 * elsewhere, and a fallback font when the preferred face is missing. OnInitDialog checks the face
 * through HasFontFace and, if it is absent, gives every child the fallback font and resizes the
 * band. The band and the title are found by control ID, so a dialog lacking them keeps the plain
 * hit testing and colours for those parts.
 */
#include "dialog_ex2.h"

#include "PrefstoreAPI.h"
#include "img_button.h"
#include "resource.h"

namespace {

constexpr wchar_t kPreferredFace[] = L"微软雅黑";
constexpr int kFallbackBandHeight = 31;

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Returning 0 ends the enumeration at the first matching font.
    return 0;  // one is enough
}

BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
    ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialogEx2, CDialog)
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_HELPINFO()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialogEx2::CDialogEx2(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {
    m_fontFallback.CreatePointFont(110, L"新宋体");
    m_fontTitle.CreatePointFont(120, kPreferredFace);
    m_brushBand.CreateSolidBrush(kBandColor);
    m_brushWhite.CreateSolidBrush(RGB(255, 255, 255));
}

bool CDialogEx2::HasFontFace(const wchar_t* face) {
    CClientDC dc(this);
    bool found = false;
    ::EnumFontsW(dc, face, &NoteFontFound, reinterpret_cast<LPARAM>(&found));
    return found;
}

void CDialogEx2::ApplyFallbackFont() {
    ::EnumChildWindows(m_hWnd, &SetFontOnChild, reinterpret_cast<LPARAM>(m_fontFallback.m_hObject));
    // Dialogs without a band (the message box has its own) keep their layout.
    if (HWND band = ::GetDlgItem(m_hWnd, IDC_TITLE_BAND)) {
        RECT r{};
        ::GetClientRect(band, &r);
        ::SetWindowPos(band, nullptr, 0, 0, r.right, kFallbackBandHeight, SWP_NOZORDER);
    }
}

void CDialogEx2::PlaceCloseButton(CImgButton& button) {
    CRect client;
    GetClientRect(&client);
    // The left edge lands 47 pixels in from the right: in a dialog 400 pixels wide it is at x 353,
    // with its top at y 1.
    button.SetWindowPos(nullptr, client.Width() - 47, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    // On the band: its colour round the white cross, as the skinned popups' close buttons.
    button.SetBackColor(kBandColor);
    button.SetImage(PrefstoreAPI::res_path(L"RES\\iconclose3.png").c_str(), 4, nullptr, 0, 0);
}

BOOL CDialogEx2::OnInitDialog() {
    CDialog::OnInitDialog();
    // The check runs after CDialog::OnInitDialog, so the children that get the fallback font
    // already exist.
    if (!HasFontFace(kPreferredFace)) ApplyFallbackFont();
    if (HWND title = ::GetDlgItem(m_hWnd, IDC_TITLE_TEXT))
        ::SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontTitle.m_hObject), TRUE);
    SetWindowText(L"Norqix弹出对话框");
    return TRUE;
}

LRESULT CDialogEx2::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialog::OnNcHitTest(point);
    HWND band = ::GetDlgItem(m_hWnd, IDC_TITLE_BAND);
    // Without a band, any client point drags the dialog as its caption would.
    if (!band) return hit == HTCLIENT ? HTCAPTION : hit;
    // The band sits at the dialog's client origin: its size there, in screen coordinates.
    RECT r{};
    ::GetClientRect(band, &r);
    ClientToScreen(&r);
    // Only client hits inside the band become HTCAPTION; border and other frame hits pass through
    // unchanged.
    return hit == HTCLIENT && ::PtInRect(&r, point) ? HTCAPTION : hit;
}

HBRUSH CDialogEx2::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH result = CDialog::OnCtlColor(dc, wnd, ctlColor);
    // Edits, buttons and other control types keep the base class brush.
    if (ctlColor != CTLCOLOR_DLG && ctlColor != CTLCOLOR_STATIC) return result;
    dc->SetBkMode(TRANSPARENT);
    // The dialog's own background gets id 0 and falls through to white.
    int id = wnd && wnd->m_hWnd != m_hWnd ? ::GetDlgCtrlID(wnd->m_hWnd) : 0;
    if (id == IDC_TITLE_TEXT) {
        dc->SetTextColor(RGB(255, 255, 255));
        return m_brushBand;
    }
    if (id == IDC_TITLE_BAND) {
        dc->SetTextColor(kBandColor);  // the band's placeholder text disappears in the band
        return m_brushBand;
    }
    dc->SetTextColor(RGB(0, 0, 0));
    return m_brushWhite;
}
