// One side panel for the whole test program, as in the client (one per session): started through
// the main window's start function against a virtual token, a site store over temporary folders and
// the test's browser window tree. Each test begins with no account file and no page in front.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "fake_browser.h"
#include "float_wnd_mgr.h"
#include "site_store.h"
#include "test_driver.h"
#include "test_link.h"

namespace panel_test {

// The program-wide state the tests share.
struct Panel {
    std::unique_ptr<CSiteStore> store;
    std::unique_ptr<TestLink> link;
    std::unique_ptr<FakeBrowser> browser;
    FloatWndMgr* manager = nullptr;
    HWND other = nullptr;  // a window of "another program"
    std::wstring dataFolder;
    std::string file;  // "SERIAL.xml"
};
Panel& P();

// Runs the function on the panel's thread without waiting for it (it may open a modal window).
void OnPanel(std::function<void()> fn);
// Runs the function on the panel's thread and returns its result, pumping this thread meanwhile.
template <class T>
T OnPanelGet(std::function<T()> fn) {
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    OnPanel([fn, done] { done->set_value(fn()); });
    bool ready = false;
    const DWORD start = ::GetTickCount();
    while (!ready && ::GetTickCount() - start < 5000) {
        duitest::Pump(10);
        ready = result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }
    EXPECT_TRUE(ready) << "the panel's thread did not answer";
    return ready ? result.get() : T{};
}
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Waits as WaitFor while keeping the window in front, as a person clicking on it would: Wine without
// a window manager may hand the activation back to a window of an earlier step a moment after
// another was brought to the front (that window's late focus event).
bool KeepInFrontUntil(HWND window, const std::function<bool()>& done, DWORD timeoutMs = 5000);
std::string ForegroundText();
// A screenshot of the display as the user sees it. Without a compositor the popups' layered shadow
// windows show as opaque black above them, so they are hidden for the picture.
void Screenshot(const std::wstring& name);

// The DuiLib window object of a window of this process.
BasicWindow* WindowOf(HWND window);
// A control's text or visibility, read on the panel's thread.
std::wstring TextOn(BasicWindow* window, const wchar_t* name);
bool VisibleOn(BasicWindow* window, const wchar_t* name);
// Clicks the named control of the window on the panel's thread.
void ClickOn(BasicWindow* window, const wchar_t* name);
// Replaces an edit's text by typing (on the panel's thread).
void TypeOn(BasicWindow* window, const wchar_t* name, const std::wstring& text);

class SidePanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Types the address into the browser and waits until the panel has read it and asked the link
    // about it. Only then do the panel's page, its account count and the link's site answer for this
    // address: a page or count left from an earlier address can already look like the one awaited.
    bool OpenPage(const std::wstring& url);
    // Saves an account of the bank site straight into the store.
    void SaveBankAccount(const std::string& user, const std::string& password);
    std::map<std::wstring, std::wstring> BankAccounts();
    std::string FileText();
    void WriteFile(const std::string& bytes);
    bool PanelShown();
    int PanelPage();
    // Waits for a top-level window of that class of this process and returns it.
    HWND WaitForWindowOfClass(const wchar_t* cls);
};

}  // namespace panel_test
