/*
 * Keeps one side panel running for the whole test program and gives the tests ways to act on it
 * from their own thread. A global gtest environment opens a virtual token, builds the store, the
 * test link and a fake browser into one shared Panel, names the link as the provider, starts the
 * panel and waits until it is up; its TearDown closes the panel on the panel's thread before
 * freeing what the panel uses. The helpers touch the panel's windows through OnPanel, which posts
 * to that thread, and OnPanelGet. SidePanelTest gives each test an empty account file and a hidden
 * panel on about:blank, and closes leftover popups after it.
 */
#include "panel_fixture.h"

#include <filesystem>
#include <vector>

#include "NQLComm.h"
#include "file_text.h"
#include "float_views.h"
#include "message_pump.h"
#include "site_text.h"
#include "temp_folder.h"
#include "testsupport/virtual_tokens.h"

namespace panel_test {

using namespace DuiLib;

namespace {

// One function-local static holds it all for every test; the environment's TearDown resets its
// members in order, before the program's statics go.
struct Shared {
    std::unique_ptr<nqx::vtoken::test::VirtualTokens> tokens;
    std::unique_ptr<nqx::test::TempFolder> data;
    std::unique_ptr<nqx::test::TempFolder> app;
    void* device = NQLCOMM_NO_DEVICE;
    Panel panel;
};

Shared& S() {
    static Shared shared;
    return shared;
}

HWND MakeOtherWindow() {
    return ::CreateWindowExW(0, L"STATIC", L"另一个程序", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 620, 300, 80,
                             nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

// The panel's thread polls for the client's readiness and then loads its skins: on a loaded
// machine of two processors, with other window tests beside it, that takes seconds.
constexpr DWORD kPanelStartMs = 30000;

// All three must hold: a manager in the slot, its window existing and its Init having run.
bool PanelUp() {
    FloatWndMgr* m = g_pFloatWndMgrSlot->load();
    return m && ::IsWindow(m->GetHWND()) && m->IsInit();
}

class PanelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        HINSTANCE program = ::GetModuleHandleW(nullptr);
        CPaintManagerUI::SetInstance(program);
        CWndShadow::Initialize(program);
        Shared& s = S();
        s.tokens = std::make_unique<nqx::vtoken::test::VirtualTokens>();
        s.tokens->Add();
        tagVXDEVICE_LIST list{};
        uint32_t count = 0;
        // Exactly one device is expected, the virtual one just added; its handle goes to the test
        // link.
        ASSERT_EQ(EnumVXDevices(&list, &count), 0u);
        ASSERT_EQ(count, 1u);
        s.device =
            OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(s.device, NQLCOMM_NO_DEVICE);
        s.data = std::make_unique<nqx::test::TempFolder>();
        s.app = std::make_unique<nqx::test::TempFolder>();
        Panel& p = s.panel;
        p.dataFolder = s.data->wide();
        p.file = "NQ0000000000000001.xml";
        p.store = std::make_unique<CSiteStore>(s.data->wide(), s.app->wide());
        p.link = std::make_unique<TestLink>(*p.store, s.device, p.file);
        p.browser = std::make_unique<FakeBrowser>();
        p.other = MakeOtherWindow();

        SetPanelLinkProvider([]() -> PanelLink* { return S().panel.link.get(); });
        // StartSidePanel is true only when a thread was started; the pump that follows shows the
        // thread makes no manager until g_bClientReady is set.
        ASSERT_TRUE(StartSidePanel());
        duitest::Pump(600);
        EXPECT_EQ(g_pFloatWndMgrSlot->load(), nullptr) << "the panel waits for the quick-login lists";
        g_bClientReady = true;
        // Setting the flag lets the thread go on; the manager is kept in P() only once it is fully
        // up.
        ASSERT_TRUE(WaitFor(PanelUp, kPanelStartMs));
        p.manager = g_pFloatWndMgrSlot->load();
    }

    void TearDown() override {
        Panel& p = S().panel;
        // A panel still starting when the set-up gave up uses the link and the browser below: it
        // is waited for and closed before they go.
        if (!p.manager && g_pFloatWndMgrSlot && WaitFor(PanelUp, kPanelStartMs))
            p.manager = g_pFloatWndMgrSlot->load();
        if (p.manager) {
            HWND window = p.manager->GetHWND();
            // The window is destroyed on the panel's own thread, which owns it; the wait for an
            // empty slot is what shows that thread is done with the manager.
            OnPanel([window] { ::DestroyWindow(window); });
            EXPECT_TRUE(WaitFor([] { return g_pFloatWndMgrSlot->load() == nullptr; }, kPanelStartMs));
        }
        // The browser and the other window go only after the panel has stopped looking at them.
        p.browser.reset();
        if (p.other) ::DestroyWindow(p.other);
        if (S().device != NQLCOMM_NO_DEVICE) CloseVXDevice(S().device);
        // Everything the token link and the folders hold goes now, before the program's statics.
        p.link.reset();
        p.store.reset();
        S().tokens.reset();
        S().app.reset();
        S().data.reset();
    }
};

// Registered during static initialisation, so gtest runs SetUp once before the first test and
// TearDown after the last, and takes ownership of the object.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PanelEnvironment);

}  // namespace

Panel& P() {
    return S().panel;
}

void OnPanel(std::function<void()> fn) {
    // Without a manager the function is dropped, not run; with one it is queued for the panel's
    // thread and may not have run when OnPanel returns.
    if (P().manager) P().manager->Post(std::move(fn));
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
    return nqx::test::PumpMessagesUntil(done, timeoutMs);
}

bool KeepInFrontUntil(HWND window, const std::function<bool()>& done, DWORD timeoutMs) {
    return WaitFor(
        [window, &done] {
            // Each poll pulls the window back in front when something else took it, so the panel
            // keeps seeing that window during the whole wait.
            if (::GetForegroundWindow() != window) ::SetForegroundWindow(window);
            return done();
        },
        timeoutMs);
}

void Screenshot(const std::wstring& name) {
    std::vector<HWND> shadows;
    ::EnumWindows(
        [](HWND w, LPARAM list) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(w, &process);
            const LONG_PTR ex = ::GetWindowLongPtrW(w, GWL_EXSTYLE);
            // Collects the visible windows of this process that are both layered and
            // click-through, the ones taken here as shadows, so that the picture shows the windows
            // alone.
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(w) && (ex & WS_EX_LAYERED) &&
                (ex & WS_EX_TRANSPARENT))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shadows));
    // ShowWindowAsync because the windows can belong to the panel's thread; the pump gives them
    // time to hide, and SW_SHOWNA restores them without activating them.
    for (HWND w : shadows) ::ShowWindowAsync(w, SW_HIDE);
    duitest::Pump(300);
    duitest::Screenshot(name);
    for (HWND w : shadows) ::ShowWindowAsync(w, SW_SHOWNA);
}

BasicWindow* WindowOf(HWND window) {
    // A window without the property gives null, and dynamic_cast gives null for an object that is
    // no BasicWindow.
    auto* object = static_cast<CWindowWnd*>(::GetPropW(window, L"DuiLib.CWindowWnd"));
    return dynamic_cast<BasicWindow*>(object);
}

std::wstring TextOn(BasicWindow* window, const wchar_t* name) {
    return OnPanelGet<std::wstring>([window, name] {
        CControlUI* c = window->GetPaintManagerUI()->FindControl(name);
        // A missing control reads as "<missing>", not as empty text, so a failed comparison tells
        // the two apart.
        return c ? std::wstring(c->GetText().GetData()) : std::wstring(L"<missing>");
    });
}

bool VisibleOn(BasicWindow* window, const wchar_t* name) {
    return OnPanelGet<bool>([window, name] {
        CControlUI* c = window->GetPaintManagerUI()->FindControl(name);
        return c && c->IsVisible();
    });
}

void ClickOn(BasicWindow* window, const wchar_t* name) {
    // The name is copied because the lambda runs later on the panel's thread, when the caller's
    // pointer may be gone.
    std::wstring control = name;
    OnPanel([window, control] {
        CPaintManagerUI* pm = window->GetPaintManagerUI();
        EXPECT_TRUE(duitest::Click(*pm, pm->FindControl(control.c_str())))
            << "cannot click " << control.size();
    });
}

void TypeOn(BasicWindow* window, const wchar_t* name, const std::wstring& text) {
    std::wstring control = name;
    const bool typed = OnPanelGet<bool>([window, control, text] {
        CPaintManagerUI* pm = window->GetPaintManagerUI();
        auto* edit = duitest::Find<CEditUI>(*pm, control.c_str());
        if (!edit) return false;
        // The field is emptied first so the typed text replaces what was there; the result is
        // false when no edit of that name exists.
        edit->SetText(L"");
        return duitest::Type(*pm, edit, text);
    });
    EXPECT_TRUE(typed);
}

// The window in front, as "class: title", for the messages of waits that depend on it.
std::string ForegroundText() {
    HWND front = ::GetForegroundWindow();
    wchar_t cls[128] = {}, title[256] = {};
    if (front) {
        ::GetClassNameW(front, cls, 128);
        ::GetWindowTextW(front, title, 256);
    }
    return WStringToString(std::wstring(cls) + L": " + title);
}

void SidePanelTest::SetUp() {
    ASSERT_NE(P().manager, nullptr);
    // Each test starts with no account file and no fills recorded by the link.
    std::filesystem::remove(std::filesystem::path(P().dataFolder) / P().file);
    P().link->ClearFills();
    // A test that closed the browser gets a new one, and a retitled frame gets its title back.
    if (!P().browser->frame()) P().browser = std::make_unique<FakeBrowser>();
    P().browser->Retitle(FakeBrowser::kTitle);
    // The panel has taken this address in (so the test's first address is a change) and hides. A
    // loaded machine can keep the panel's thread busy with the last test's windows for a while.
    P().browser->Navigate(L"about:blank");
    // Waits until the link has been asked about about:blank and the panel is hidden, keeping the
    // browser in front all the while.
    ASSERT_TRUE(KeepInFrontUntil(
        P().browser->frame(), [this] { return P().link->LastPageUrl() == "about:blank" && !PanelShown(); },
        20000))
        << "in front: " << ForegroundText();
}

// A window a test left open is closed, so the next test starts with the panel alone.
void SidePanelTest::TearDown() {
    for (const wchar_t* cls : {L"FloatFillWnd", L"FloatEditWnd", L"FloatSelectWnd", L"PopupMsg_UIMsgbox"}) {
        // Closes each window of the class in turn; one that outlives its two seconds ends the loop
        // for that class instead of being posted to again.
        while (HWND w = ::FindWindowW(cls, nullptr)) {
            ::PostMessageW(w, WM_CLOSE, 0, 0);
            WaitFor([w] { return !::IsWindow(w); }, 2000);
            if (::IsWindow(w)) break;
        }
    }
}

bool SidePanelTest::OpenPage(const std::wstring& url) {
    P().browser->Navigate(url);
    const std::string address = WStringToString(url);
    // True once the link has been asked about this very address, in its narrow form; false when
    // the wait times out.
    return KeepInFrontUntil(P().browser->frame(), [&address] { return P().link->LastPageUrl() == address; });
}

void SidePanelTest::SaveBankAccount(const std::string& user, const std::string& password) {
    // Writes through the store as the panel's editor would, under the test link's password and
    // user keys.
    P().store->WriteWebSite(P().link->Device(),
                            {{TestLink::PasswordKey(), password}, {TestLink::UserKey(), user}}, P().file,
                            WStringToString(TestLink::kBank.url), WStringToUtf8(TestLink::kBank.text));
}

std::map<std::wstring, std::wstring> SidePanelTest::BankAccounts() {
    std::map<std::wstring, std::wstring> accounts;
    P().store->ReadAccounts(P().link->Device(), accounts, "\\" + P().file,
                            WStringToString(TestLink::kBank.url));
    return accounts;
}

std::string SidePanelTest::FileText() {
    return nqx::test::ReadFileBytes(std::filesystem::path(P().dataFolder) / P().file);
}

void SidePanelTest::WriteFile(const std::string& bytes) {
    nqx::test::WriteFileBytes(std::filesystem::path(P().dataFolder) / P().file, bytes);
}

bool SidePanelTest::PanelShown() {
    return ::IsWindowVisible(P().manager->GetHWND()) != FALSE;
}

int SidePanelTest::PanelPage() {
    // Read on the panel's thread, which owns the tab layout.
    return OnPanelGet<int>([] { return P().manager->CurrentPage(); });
}

HWND SidePanelTest::WaitForWindowOfClass(const wchar_t* cls) {
    HWND found = nullptr;
    // Returns the last window found even if it never became visible, or null when none appeared.
    WaitFor([&] {
        found = ::FindWindowW(cls, nullptr);
        return found && ::IsWindowVisible(found);
    });
    return found;
}

}  // namespace panel_test
