// The quick-login page (page 13 of the main window): the user's saved sites ("我的快登", most
// visited first) and the recommended sites ("系统推荐") by group, with a column of options that
// jumps to each section. A click opens a site in the browser; resting on a saved site shows the
// hint with edit and delete. At start a worker thread refreshes the recommended list from the
// cloud; a wait box stands over the page while it is shown before the list is there. A repair
// button appears when the browser helper is not registered.
#pragma once

#include "browser_notify.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bho_repair.h"
#include "duilib/UIlib.h"
#include "hint_wnd.h"
#include "quick_login_context.h"
#include "hosted_window.h"
#include "notify/dispatcher.h"
#include "notify/subject.h"
#include "res_config_records.h"
#include "site_records.h"
#include "threading/window_tasks.h"

class DeviceContext;
class MyFlashLoginWnd;
namespace nqx::quicklogin {
class RepairButtonHost;
}

// Codes of BLSubject the quick-login page listens to.

class FlashLoginWnd : public HostedWindow, public DuiLib::IBtnCallBack, public HintMedium, public Observer {
public:
    explicit FlashLoginWnd(DeviceContext& device);
    ~FlashLoginWnd() override;

    LPCTSTR GetWindowClassName() const override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;

    void SetRegCallBack(RegCallBack* callBack) { m_pCallBack = callBack; }

    // The section lists (site lists of the page).
    void BuildMySiteList() override;
    void BuildNavigation();
    void BuildRecommended();
    std::wstring FormatSiteTitle(const std::wstring& title) const;
    std::wstring GetSiteIcon(const std::wstring& url) const;

    void HideHint() override;
    int UpdateMessage(Subject* subject, UINT code, WPARAM wParam, LPARAM lParam) override;
    int OnBLNotify(Subject* subject, UINT code);

    // DuiLib::IBtnCallBack of the saved-site buttons.
    void OnBtnPressed(DuiLib::CButtonUI* button) override { HideSiteHint(button); }
    void OnBtnHover(DuiLib::CButtonUI* button) override { OnBtnEnter(button); }
    void OnBtnEnter(DuiLib::CButtonUI* button) override { ShowSiteHint(button); }
    void OnBtnLeave(DuiLib::CButtonUI*) override {}
    void ShowSiteHint(DuiLib::CButtonUI* button);
    void HideSiteHint(DuiLib::CButtonUI* button);

    void OnHintEdit() override;
    void OnHintDelete() override;

    // The repair button and the repair's result, on the window's thread (through its repair host).
    void SetRepairButtonVisible(bool visible);
    void SetRepairButtonEnabled(bool enable);
    void ShowRepairResultBox(nqx::bho::RepairResult result);

    // For tests and the main window.
    HintWnd* GetHintWnd() const { return m_pHint.get(); }
    bool IsReady() const { return m_bReady; }
    const std::vector<tagMY_SITE>& MySites() const { return m_mySites; }
    const std::vector<tagRECOMMEND_GROUP>& Groups() const { return m_groups; }
    const RESCOMM& Layout() const { return m_layout; }
    int SectionHeight() const { return m_sectionHeight; }
    DuiLib::CPaintManagerUI& PaintManager() { return m_PaintManager; }
    std::weak_ptr<nqx::quicklogin::RepairButtonHost> RepairHostOfPage() const { return m_repairHost; }

    static LRESULT CALLBACK MouseHookProc(int code, WPARAM message, LPARAM data);

private:
    DeviceContext& m_device;
    struct WaitState;

    bool OnSiteClick(void* notification);
    bool OnRecommendClick(void* notification);
    bool OnNavSelect(void* notification);
    bool OnScroll(void* notification);
    bool OnFeedbackClick(void* notification);
    bool OnTopShowClick(void* notification);
    bool OnMoreClick(void* notification);
    bool OnRefreshClick(void* notification);
    bool OnRepairClick(void* notification);
    // The page's look at the account file: a change made anywhere shows without a refresh.
    bool OnAccountWatch(void* event);

    void ClearMySites();
    void LoadLists();
    void ScrollToTop();
    // Scrolls the pane to the section an index entry names.
    void ScrollToSection(const std::wstring& text);
    void ResetHoverLabel();
    void SizeToContent(DuiLib::CContainerUI* layout);
    void SelectNav(const std::wstring& text);
    DuiLib::CControlUI* Find(const wchar_t* name);

    static void __cdecl ClearAndLoadOnWindowThread(void* self);
    static void __cdecl LoadOnWindowThread(void* self);
    static void __cdecl ScrollOnWindowThread(void* self);
    static void __cdecl ClickRefreshLater(void* self);
    // The wait box's task: waits until the page is shown, then runs the box until the lists close it.
    static void WaitBoxThreadProc(WaitState& state);

    // Runs the work on the window's thread and waits for it (bounded; never while closing).
    void RunOnWindowThread(void(__cdecl* work)(void*));

    DuiLib::CContainerUI* m_pLeftLayout = nullptr;
    DuiLib::CContainerUI* m_pScroll = nullptr;
    DuiLib::CContainerUI* m_pMyLogin = nullptr;
    DuiLib::CContainerUI* m_pFlashLayout = nullptr;
    DuiLib::CControlUI* m_pFlashLabel = nullptr;
    DuiLib::CControlUI* m_pRefresh = nullptr;
    DuiLib::CControlUI* m_pRepair = nullptr;
    DuiLib::CContainerUI* m_pSysLayout = nullptr;
    DuiLib::CControlUI* m_pHeaderLine = nullptr;

    std::vector<tagRECOMMEND_GROUP> m_groups;
    std::vector<tagMY_SITE> m_mySites;
    std::vector<std::pair<std::wstring, DuiLib::COptionUI*>> m_navOptions;
    std::vector<DuiLib::CControlUI*> m_sections;
    int m_sectionHeight = 0;
    bool m_bReady = false;
    std::wstring m_waitText;
    std::wstring m_hoverName;
    std::wstring m_hoverText;
    RESCOMM m_layout;
    std::unique_ptr<HintWnd> m_pHint;
    MyFlashLoginWnd* m_pPopup = nullptr;
    std::shared_ptr<WaitState> m_wait;
    std::unique_ptr<CDispatcher> m_pDispatcher;
    std::shared_ptr<nqx::quicklogin::RepairButtonHost> m_repairHost;
    DWORD m_threadId = 0;
    HHOOK m_hook = nullptr;
    bool m_bFollowingScroll = false;  // the page places the pane itself: the index does not follow it
    nqx::quicklogin::ShownAccounts m_shownAccounts;  // the account file when the saved sites were built
    std::atomic<bool> m_closing{false};
    // Last, so it goes first: no reply of the page's tasks runs once the page is being destroyed.
    WindowTasks m_tasks;
};
