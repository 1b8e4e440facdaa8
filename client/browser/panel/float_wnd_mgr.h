// The side panel: a small topmost tool window at the right edge of the screen that follows the
// browser. Every 50 ms it asks the browser link whether a browser tab is in front and what its
// address is; for a recommended site it shows the account view (saved accounts) or the no-account
// view, otherwise it hides. It runs on a thread of its own, which owns it, both views, every window
// they open and the dispatcher through which other threads hand work to it. The right mouse button
// opens its context menu.
#pragma once

#include "browser_notify.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "basic_window.h"
#include "notify/context_menu_observer.h"

class CDispatcher;
class FloatNOAccountWnd;
class FloatSupportWnd;
class PanelLink;
class UIBaseWnd;

inline constexpr UINT kFloatTimerId = 1125;
inline constexpr UINT kFloatTimerPeriodMs = 50;
inline constexpr wchar_t kFloatMenuSkin[] = L"AppSkin_FloatMenu.xml";
// Sent by the account view when no account is left.
inline constexpr UINT WM_FLOAT_SHOW_NOACCOUNT = 1126;

class FloatWndMgr : public BasicWindow, public DuiLib::ContextMenuReceiver {
public:
    static constexpr int kPageNoAccount = 0;
    static constexpr int kPageSupport = 1;

    // Makes the dispatcher and both views on the calling thread, which is to run the panel.
    explicit FloatWndMgr(PanelLink& link);
    LPCTSTR GetWindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // The panel follows the browser for the whole session: Escape does not close it.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    ~FloatWndMgr() override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;
    int Receive(DuiLib::ContextMenuParam param) override;

    void OnTick();
    void ShowByPageState(int32_t state);
    void SelectPanel(int page, UIBaseWnd* view, DuiLib::CContainerUI* container);
    void ShowPanel(bool show);
    void Hide();
    // The panel's context menu (add, choose, hide) at a screen point; the right button opens it.
    void OpenMenu(POINT screen);

    // Runs the function on the panel's thread, after whatever runs there now has returned.
    void Post(std::function<void()> fn);

    FloatSupportWnd* SupportView() const { return m_support.get(); }
    FloatNOAccountWnd* NoAccountView() const { return m_noAccount.get(); }
    // The page of the tab layout shown, or -1.
    int CurrentPage() const;

private:
    void PlaceAtScreenEdge();

    PanelLink& m_link;
    DuiLib::CTabLayoutUI* m_pTab = nullptr;
    DuiLib::CContainerUI* m_pSupport = nullptr;
    DuiLib::CContainerUI* m_pNoAccount = nullptr;
    std::unique_ptr<CDispatcher> m_dispatcher;
    std::unique_ptr<FloatSupportWnd> m_support;
    std::unique_ptr<FloatNOAccountWnd> m_noAccount;
    std::wstring m_lastUrl;
};

// ---- Start and process-wide state -----------------------------------------------------------

// The cell that holds the running manager (or null); made by the main window on first use.
extern std::atomic<FloatWndMgr*>* g_pFloatWndMgrSlot;
// The mutex that allows one side panel per session.
inline constexpr wchar_t SIDE_PANEL_MUTEX[] = L"NQLClient.exe";

// The browser link the panel works with, for the life of the process; the program names it once
// at start. Without one the panel's thread ends without showing anything.
using PanelLinkProvider = PanelLink* (*)();
void SetPanelLinkProvider(PanelLinkProvider provider);

// The side panel's thread: waits for g_bClientReady, makes the manager, stores it in the slot and
// runs it until its window closes.
DWORD WINAPI FloatWndMgrThreadProc(LPVOID slot);

// The main window's start: makes the slot's cell when missing, then starts the thread unless the
// mutex exists already (a panel runs in this process or another of the session). The mutex handle
// stays open for the life of the process. True when a thread was started.
bool StartSidePanel();

// Hides the running panel (the token is no longer usable); posted to the panel's thread.
void HideSidePanel();
