// The main window's frame: the title bar's commands (close, hide, logo, the maker's home page,
// settings), the tray icon and its menu, the exit question, dragging by the title bar, and the
// background drawn behind the pages.
#pragma once

#include <array>
#include <utility>

#include "afxwin.h"
#include "atlimage.h"
#include "layered_dialog.h"
#include "main_pages.h"
#include "page_commands.h"
#include "program_start.h"
#include "static_ex.h"

inline constexpr UINT kTrayIconId = 8888;

// What the frame uses of the window that holds it.
class WindowFrameHost {
public:
    // Ends the window: the exit question was answered yes.
    virtual void EndWindow() = 0;
    // A key press the token waits for ends before the window closes, hides or opens settings.
    virtual void EndKeyWait() = 0;

protected:
    ~WindowFrameHost() = default;
};

class WindowFrame : public CCmdTarget {
public:
    // The window framed, its pages (the page shown, the band's texts, the title bar's buttons) and
    // the background behind them.
    WindowFrame(WindowFrameHost& host, CLayeredDialog& window, MainPages& pages, const CImage& background,
                DeviceContext& device);

    HICON Icon() const { return m_hIcon; }

    BOOL TrayNotify(DWORD message, HICON icon, const wchar_t* tip);
    // The tray icon goes once the window shows again, and with the window.
    void WindowShown(bool show);
    void RemoveTrayIcon();

    // The exit question; the window ends when it is answered yes.
    void AskToExit();
    void DrawBackground(CDC* dc);
    CRect OpaqueBackground() const;

    void OnClose();
    void OnHide();
    void OnTrayOpen();
    // "查看官网": the maker's home page in Internet Explorer.
    void OnHomepage();
    // The logo: the maker's home page in the default browser, maximised.
    void OnLogo();
    // The maker's home page in the default browser.
    void OpenMakerSite();
    // What performs the frame's starts; tests record them.
    void SetShellOpener(nqx::shell::ShellOpener open) { m_open = std::move(open); }
    void OnSettings();
    void OnTrayExit() { AskToExit(); }
    // Esc (a page passes it on), × and Alt+F4 alike: a key wait of the page shown (the power-on
    // password's) ends and the page is put back before the exit question; 取消 leaves it as the
    // token's own cancel. Any other operation's wait (upgrade, backup, restore) goes on while the
    // question is open, and ends with the client once it is answered yes.
    void AskToExitAfterKeyWait();
    void OnPaint();
    LRESULT OnNcHitTest(CPoint point);
    LRESULT OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }
    LRESULT OnTrayNotify(WPARAM id, LPARAM mouse);
    LRESULT OnExitQuestion(WPARAM, LPARAM);
    // F1 brings no help window: the message is taken and dropped.
    LRESULT OnHelp(WPARAM, LPARAM) { return TRUE; }

    DECLARE_MESSAGE_MAP()

private:
    // Before the window closes, hides or opens settings: the token's key wait ends, and the page
    // that waited for it is put back.
    void EndKeyWait();

    WindowFrameHost& host_;
    CLayeredDialog& window_;
    MainPages& pages_;
    const CImage& background_;
    DeviceContext& device_;
    HICON m_hIcon = nullptr;
    bool m_bTrayIcon = false;
    nqx::shell::ShellOpener m_open = nqx::shell::OpenWithShell;
};
