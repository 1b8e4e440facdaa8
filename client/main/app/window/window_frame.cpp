/*
 * Paints the main window's background and frames a CLayeredDialog it does not own. The bottom
 * band's colour follows the page shown, and the top strip becomes a drag area. The tray icon is
 * kept in step with hiding and showing, and the title bar's and tray menu's commands are routed
 * here. Commands that leave the window (hide, settings) first end the token's key wait through the
 * host, then let the pages put back the page that waited. Every exit goes through the exit
 * question, whose yes calls the host's EndWindow, and browser starts go through the replaceable
 * opener m_open.
 */
#include "window_frame.h"

#include <initializer_list>
#include <iterator>

#include "action_log.h"
#include "client_globals.h"
#include "client_restart.h"
#include "device_state.h"
#include "dialog_msg_box.h"
#include "maker_pages.h"
#include "program_start.h"
#include "resource.h"
#include "settings_frame_wnd.h"

namespace {

// The origin is read from the client settings on each call, so a changed setting moves the next
// paint and the opaque rectangle.
int OriginX() {
    return g_clientSetting.pageOriginX;
}
int OriginY() {
    return g_clientSetting.pageOriginY;
}

// The buffer is zeroed first, so a missing resource gives an empty title, and a longer title is
// cut to 127 characters plus its terminator.
CString AppTitle() {
    wchar_t text[128] = {};
    ::LoadStringW(AfxGetResourceHandle(), IDS_APP_TITLE, text, 128);
    return CString(text);
}

// The band's texts paint their own background (a new text must cover the old one); it is the
// band's colour of the page shown, white on some pages, or they leave a blue strip on a white band.
void FollowBandColour(const std::array<CStaticEx*, 3>& texts, COLORREF fill) {
    // A text whose brush already has the fill colour is skipped, so repainting an unchanged band
    // neither recreates brushes nor invalidates the texts again.
    for (CStaticEx* text : texts) {
        LOGBRUSH current{};
        if (text->m_brushBack.m_hObject &&
            ::GetObjectW(text->m_brushBack.m_hObject, sizeof current, &current) == sizeof current &&
            current.lbColor == fill)
            continue;
        // The old brush goes first because the CBrush holds a single handle and the new solid
        // brush is attached to that same object.
        text->m_brushBack.DeleteObject();
        text->m_brushBack.CreateSolidBrush(fill);
        // A text not yet created has no window to invalidate and only gets the brush; FALSE
        // repaints it without erasing, since it paints its own background.
        if (text->m_hWnd) text->Invalidate(FALSE);
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(WindowFrame, CCmdTarget)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_QUERYDRAGICON, &WindowFrame::OnQueryDragIcon)
ON_MESSAGE(WM_TRAY_NOTIFY, &WindowFrame::OnTrayNotify)
ON_MESSAGE(WM_EXIT_QUESTION, &WindowFrame::OnExitQuestion)
ON_MESSAGE(WM_HELP, &WindowFrame::OnHelp)
ON_COMMAND(IDC_CLOSE, &WindowFrame::OnClose)
ON_COMMAND(IDC_HIDE, &WindowFrame::OnHide)
ON_COMMAND(ID_TRAY_OPEN, &WindowFrame::OnTrayOpen)
ON_COMMAND(ID_TRAY_EXIT, &WindowFrame::OnTrayExit)
ON_COMMAND(IDC_LOGO, &WindowFrame::OnLogo)
ON_COMMAND(IDC_BTN_HOMEPAGE, &WindowFrame::OnHomepage)
ON_COMMAND(IDC_SETTINGS, &WindowFrame::OnSettings)
END_MESSAGE_MAP()

WindowFrame::WindowFrame(WindowFrameHost& host, CLayeredDialog& window, MainPages& pages,
                         const CImage& background, DeviceContext& device)
    : host_(host),
      window_(window),
      pages_(pages),
      background_(background),
      device_(device),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

// Draws at the page origin. The image is copied opaquely, then the band 560 to 600 below the
// origin and 900 wide is filled. The band is blue by default and white on the backup, firmware and
// quick-login pages. On the data page with its frame image, a grey strip 150 to 190 below the
// origin and the frame at (685, 202) are drawn first, and the band turns white.
void WindowFrame::DrawBackground(CDC* dc) {
    const int x = OriginX(), y = OriginY();
    const CImage& background = background_;
    if (!background.IsNull())
        background.BitBlt(*dc, x, y, background.GetWidth(), background.GetHeight(), 0, 0, SRCCOPY);
    CRect band(x, y + 560, x + 900, y + 600);
    COLORREF fill = RGB(14, 143, 231);
    const int page = pages_.CurrentPage();
    const CImage* dataFrame = pages_.DataPageFrame();
    if (page == kPageBackup || page == kPageFirmware || page == kPageQuickLogin) {
        fill = RGB(255, 255, 255);
    } else if (page == kPageData && dataFrame) {
        CBrush grey;
        grey.CreateSolidBrush(RGB(223, 223, 223));
        CRect strip(x, y + 150, x + 900, y + 190);
        ::FillRect(*dc, &strip, static_cast<HBRUSH>(grey.m_hObject));
        // AlphaBlend lets the frame's transparent parts show the grey strip and background beneath
        // it.
        dataFrame->AlphaBlend(*dc, x + 685, y + 202, dataFrame->GetWidth(), dataFrame->GetHeight(), 0, 0,
                              dataFrame->GetWidth(), dataFrame->GetHeight());
        fill = RGB(255, 255, 255);
    }
    CBrush brush;
    brush.CreateSolidBrush(fill);
    ::FillRect(*dc, &band, static_cast<HBRUSH>(brush.m_hObject));
    // The band's texts take the same fill last, after the band itself is painted.
    FollowBandColour(pages_.BandTexts(), fill);
}

// The rectangle is non-empty only when the image covers every pixel it spans: empty without an
// image or with an alpha channel. For example, a 900 × 600 image at origin (10, 20) gives (10,
// 20)-(910, 620).
CRect WindowFrame::OpaqueBackground() const {
    const CImage& background = background_;
    if (background.IsNull() || background.HasAlphaChannel()) return CRect();
    return CRect(CPoint(OriginX(), OriginY()), CSize(background.GetWidth(), background.GetHeight()));
}

// Only a minimised window is painted here; otherwise the dialog's default paint runs. Minimised,
// the icon is centred: a 32-pixel icon in a 36 × 36 client area lands at ((36 − 32 + 1) / 2, same)
// = (2, 2).
void WindowFrame::OnPaint() {
    CLayeredDialog& window = window_;
    if (!::IsIconic(window.m_hWnd)) {
        window.Default();
        return;
    }
    CPaintDC dc(&window);
    // The icon's background is erased first, with the paint DC passed as wParam.
    window.SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    window.GetClientRect(&client);
    const int cx = ::GetSystemMetrics(SM_CXICON), cy = ::GetSystemMetrics(SM_CYICON);
    ::DrawIcon(dc, (client.Width() - cx + 1) / 2, (client.Height() - cy + 1) / 2, m_hIcon);
}

// Only a hit the dialog reports as client area is changed. The top 65 pixels become the caption so
// the window drags by them, except over a title-bar button, which keeps its clicks.
LRESULT WindowFrame::OnNcHitTest(CPoint point) {
    CLayeredDialog& window = window_;
    LRESULT hit = window.Default();
    if (hit != HTCLIENT) return hit;
    // Hit-test points arrive in screen coordinates; the 65-pixel test and the button lookup need
    // client ones.
    window.ScreenToClient(&point);
    return point.y < 65 && !pages_.TitleBarButtonAt(point) ? HTCAPTION : hit;
}

// Builds one NOTIFYICONDATAW for icon kTrayIconId on this window, with WM_TRAY_NOTIFY as its
// callback, and passes the given NIM_ verb to the shell. The tip is cut to fit the field with its
// terminator.
BOOL WindowFrame::TrayNotify(DWORD message, HICON icon, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.m_hWnd;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon = icon;
    lstrcpynW(data.szTip, tip, static_cast<int>(std::size(data.szTip)));
    const BOOL done = ::Shell_NotifyIconW(message, &data);
    // The flag follows the verb asked rather than the shell's result; RemoveTrayIcon checks it
    // before any delete.
    if (message == NIM_ADD) m_bTrayIcon = true;
    if (message == NIM_DELETE) m_bTrayIcon = false;
    return done;
}

// Only showing acts here; the icon is added by OnHide when the window hides.
void WindowFrame::WindowShown(bool show) {
    if (show) RemoveTrayIcon();
}

void WindowFrame::RemoveTrayIcon() {
    if (m_bTrayIcon) TrayNotify(NIM_DELETE, m_hIcon, L"");
}

// The callback's lParam is the mouse message. Right button opens the tray menu at the cursor, left
// button reopens the window, and anything else is ignored.
LRESULT WindowFrame::OnTrayNotify(WPARAM, LPARAM mouse) {
    if (mouse == WM_RBUTTONDOWN) {
        HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_TRAY_MENU));
        if (!menu) return 0;
        const HWND window = window_.m_hWnd;
        POINT at{};
        ::GetCursorPos(&at);
        ::SetForegroundWindow(window);
        // The window is made foreground before tracking, as a tray menu needs in order to close on
        // a click elsewhere. The menu aligns to the system's drop alignment.
        const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        ::TrackPopupMenu(::GetSubMenu(menu, 0), align | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
        ::DestroyMenu(menu);
    } else if (mouse == WM_LBUTTONDOWN) {
        OnTrayOpen();
    }
    return 0;
}

void WindowFrame::OnTrayOpen() {
    CLayeredDialog& window = window_;
    // The skinned window brings its companion with it.
    window.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(window.m_hWnd);
}

// The host ends the token's wait before the pages restore the page that waited.
void WindowFrame::EndKeyWait() {
    host_.EndKeyWait();
    pages_.KeyWaitEnded();
}

// The key wait ends before hiding, and the tray icon then carries the application title as its
// tip, giving the hidden window a way back.
void WindowFrame::OnHide() {
    EndKeyWait();
    CLayeredDialog& window = window_;
    window.ShowWindow(SW_HIDE);
    TrayNotify(NIM_ADD, m_hIcon, AppTitle());
}

// The dialog turns the close into its cancel, which ends the key wait before it asks.
void WindowFrame::OnClose() {
    window_.SendMessage(WM_CLOSE);
}

// The question is a modal OK/Cancel box; only OK ends the window, and Cancel leaves everything as
// it was.
void WindowFrame::AskToExit() {
    CDialog_MsgBox box;
    if (box.ShowMsg(window_.m_hWnd, L"确定要退出Norqix么？", L"Norqix", MB_OKCANCEL,
                    CDialog_MsgBox::kIconAlert) == IDOK)
        host_.EndWindow();
}

void WindowFrame::AskToExitAfterKeyWait() {
    if (pages_.ShownPageWaitsForKey()) EndKeyWait();
    AskToExit();
}

// Returns 1 whatever the answer.
LRESULT WindowFrame::OnExitQuestion(WPARAM, LPARAM) {
    AskToExit();
    return 1;
}

// The quotes keep the home page address a single argument to the browser.
void WindowFrame::OnHomepage() {
    nqx::shell::StartSystemProgram(window_.m_hWnd,
                                   {L"iexplore.exe", L"\"" + MakerHomePage() + L"\"", SW_SHOWNORMAL}, m_open);
}

// The click is logged before the page opens.
void WindowFrame::OnLogo() {
    LogAction(kActionLogo);
    m_open(window_.m_hWnd, {MakerHomePage(), L"", SW_SHOWMAXIMIZED});
}

void WindowFrame::OpenMakerSite() {
    m_open(window_.m_hWnd, {MakerHomePage(), L"", SW_SHOWNORMAL});
}

// The wait ends and the action is logged before settings show; RestartAsked is read only once
// ShowSettingsWindow returns.
void WindowFrame::OnSettings() {
    EndKeyWait();
    LogAction(kActionSettings);
    ShowSettingsWindow(device_, window_.m_hWnd);
    // An import takes effect at a start: the window ends as on 退出 and the client starts again.
    if (RestartAsked()) host_.EndWindow();
}
