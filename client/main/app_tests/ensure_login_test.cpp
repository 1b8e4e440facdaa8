// Whether the token may be changed now, and the wait for the power-on password.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <string>

#include "client_globals.h"
#include "ensure_device_login.h"
#include "message_pump.h"
#include "win/handles.h"
#include "testsupport/virtual_tokens.h"

namespace {

using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::kSecondGen;

class EnsureLogin : public ::testing::Test {
protected:
    // The generation outlives a token's removal; a main-window test before may have left it set.
    void SetUp() override { DeviceContext::Instance().SetNewGeneration(false); }
    // A fresh set with this one token.
    void Open(const char16_t* model, const char16_t* firmware = u"1.02.003") {
        tokens_.reset();
        tokens_ = std::make_unique<nqx::vtoken::test::VirtualTokens>(nqx::vtoken::test::kClientTokens);
        token_ = &tokens_->Add(model, {}, firmware);
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        ASSERT_EQ(EnumVXDevices(&list, &count), 0);
        DeviceContext::Instance().SetHandle(
            OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr));
        ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
        DeviceContext::Instance().ClearInfo();
        DeviceContext::Instance().ReadInfo();
        DeviceContext::Instance().SetNewGeneration(g_deviceInfo.szModel[0] == L'Q');
    }
    void TearDown() override {
        if (g_hDevice != NQLCOMM_NO_DEVICE) CloseVXDevice(g_hDevice);
        DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
        DeviceContext::Instance().SetNewGeneration(false);
    }
    std::unique_ptr<nqx::vtoken::test::VirtualTokens> tokens_;
    nqx::vtoken::test::AttachedToken* token_ = nullptr;
};

TEST_F(EnsureLogin, AnswersWithoutWaitingFromTheTokenState) {
    EXPECT_FALSE(EnsureDeviceLogin(DeviceContext::Instance(), true));  // no token: false at once, no window

    Open(kSecondGen);
    EXPECT_TRUE(EnsureDeviceLogin(DeviceContext::Instance(), false));
    TearDown();

    Open(kFirstGen, u"0.98.100");  // older than the power-on password
    token_->token->Unplug();       // true without asking the token
    EXPECT_TRUE(EnsureDeviceLogin(DeviceContext::Instance(), false));
    TearDown();

    // Without a power-on password there is nothing to enter: no window, and no wait for ever.
    Open(kFirstGen);
    EXPECT_TRUE(EnsureDeviceLogin(DeviceContext::Instance(), true));
    TearDown();

    Open(kFirstGen);
    token_->book->SetPowerOnPassword("2468");
    EXPECT_FALSE(EnsureDeviceLogin(DeviceContext::Instance(), false));  // not entered, and not asked to wait
    token_->token->Unplug();
    EXPECT_FALSE(EnsureDeviceLogin(DeviceContext::Instance(), true));  // the status cannot be read
}

TEST_F(EnsureLogin, WaitGivesUpWhenTheTokenIsPulledOut) {
    Open(kFirstGen);
    token_->book->SetPowerOnPassword("2468");
    std::thread pull([this] {
        ::Sleep(200);
        token_->token->Unplug();
    });
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(EnsureDeviceLogin(DeviceContext::Instance(), true));
    EXPECT_LT(::GetTickCount() - start, 5000u);  // ended by the first poll after the pull, not by a person
    pull.join();
}

// The dialog asks the token on its sequence: other token work holding the sequence holds the
// question, never the dialog, whose cancel answers at once.
TEST_F(EnsureLogin, TheWaitAnswersItsCancelWhileOtherTokenWorkHoldsTheSequence) {
    Open(kFirstGen);
    token_->book->SetPowerOnPassword("2468");
    const nqx::win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE held = release.get();
    ASSERT_TRUE(DeviceContext::Instance().Runner().Post([held] { ::WaitForSingleObject(held, 20000); }));
    // Once the dialog shows, a person cancels it.
    static const DWORD kThread = ::GetCurrentThreadId();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
        ::EnumThreadWindows(
            kThread,
            [](HWND window, LPARAM) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(window, name, 16);
                if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window))
                    ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            },
            0);
    });
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(EnsureDeviceLogin(DeviceContext::Instance(), true));
    EXPECT_LT(::GetTickCount() - start, 5000u) << "the dialog waited for the sequence";
    ::KillTimer(nullptr, timer);
    ::SetEvent(held);
    // The question still queued behind the held work finds no dialog when it is answered.
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([] { return DeviceContext::Instance().Runner().Pending() == 0; },
                                             10000));
}

// Counts a thread timer's ticks while it lives, and sets `release` at the second: the calling thread
// ran its messages meanwhile.
class TickCounter {
public:
    explicit TickCounter(HANDLE release = nullptr) : timer_(::SetTimer(nullptr, 0, 50, &Tick)) {
        ticks_ = 0;
        release_ = release;
    }
    ~TickCounter() {
        ::KillTimer(nullptr, timer_);
        release_ = nullptr;
    }
    int ticks() const { return ticks_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (++ticks_ == 2 && release_) ::SetEvent(release_);
    }
    static inline int ticks_ = 0;
    static inline HANDLE release_ = nullptr;
    UINT_PTR timer_;
};

// The status is asked on the token's sequence, behind the work posted there before it, such as a
// key wait that ends with the password entered; the window's thread goes on with its messages while
// the answer comes (here its own timer ends the work ahead). A sequence held longer (a key wait
// nobody answers) holds the caller that does not wait no more than a moment.
TEST_F(EnsureLogin, TheStatusIsAskedBehindTheSequencesWorkWhileTheWindowsThreadRuns) {
    const nqx::win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE held = release.get();
    for (const bool releasedByTheWindow : {true, false}) {
        Open(kFirstGen);
        token_->book->SetPowerOnPassword("2468");
        std::shared_ptr<nqx::vtoken::book::PasswordBook> book = token_->book;
        ::ResetEvent(held);
        ASSERT_TRUE(DeviceContext::Instance().Runner().Post([held, book] {
            ::WaitForSingleObject(held, 20000);
            book->EnterOnToken("2468");
        }));
        {
            const TickCounter counter(releasedByTheWindow ? held : nullptr);
            const DWORD start = ::GetTickCount();
            EXPECT_EQ(EnsureDeviceLogin(DeviceContext::Instance(), false), releasedByTheWindow)
                << (releasedByTheWindow ? "asked before the work ahead" : "a held sequence read as entered");
            EXPECT_LT(::GetTickCount() - start, 4000u) << "the caller waited for the sequence";
            EXPECT_GE(counter.ticks(), 2) << "the window's thread waited without its messages";
        }
        ::SetEvent(held);
        EXPECT_TRUE(nqx::test::PumpMessagesUntil(
            [] { return DeviceContext::Instance().Runner().Pending() == 0; }, 10000));
        // The work ahead ran as posted; a question left behind it changed nothing.
        EXPECT_TRUE(EnsureDeviceLogin(DeviceContext::Instance(), false));
        TearDown();
    }
}

// The wait runs the thread's messages, and one of them may close the window whose handler asked
// (here a close posted to the active window, before the wait or once the dialog shows). The answer
// is then false whatever the token says: the handler must not go on with a window that is gone.
TEST_F(EnsureLogin, AWindowClosedDuringTheWaitGetsNoGoAhead) {
    struct Case {
        const char* name;
        bool wait;
        DWORD holdMs;     // the sequence's work ahead of the question
        DWORD closeAtMs;  // 0: closed before the wait runs its messages; -1: never
        bool expected;
    };
    constexpr DWORD kNever = static_cast<DWORD>(-1);
    const Case cases[] = {
        {"quiet read, window stays", false, 200, kNever, true},
        {"quiet read, window closed", false, 200, 0, false},
        {"dialog, window stays", true, 2500, kNever, true},
        {"dialog, window closed while it shows", true, 2500, 1300, false},
    };
    for (const Case& c : cases) {
        Open(kFirstGen);  // no power-on password: entered once the token is asked
        const HWND window = ::CreateWindowExW(0, L"STATIC", L"caller", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                              nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ::SetActiveWindow(window);
        ASSERT_EQ(::GetActiveWindow(), window) << c.name;
        const DWORD hold = c.holdMs;
        ASSERT_TRUE(DeviceContext::Instance().Runner().Post([hold] { ::Sleep(hold); }));
        static HWND closing = nullptr;
        closing = window;
        UINT_PTR timer = 0;
        if (c.closeAtMs == 0)
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        else if (c.closeAtMs != kNever)
            timer = ::SetTimer(nullptr, 0, c.closeAtMs, [](HWND, UINT, UINT_PTR, DWORD) {
                if (::IsWindow(closing)) ::PostMessageW(closing, WM_CLOSE, 0, 0);
            });
        const DWORD start = ::GetTickCount();
        EXPECT_EQ(EnsureDeviceLogin(DeviceContext::Instance(), c.wait), c.expected) << c.name;
        EXPECT_LT(::GetTickCount() - start, 8000u) << c.name;
        if (timer) ::KillTimer(nullptr, timer);
        EXPECT_EQ(::IsWindow(window) != FALSE, c.closeAtMs == kNever) << c.name;
        if (::IsWindow(window)) ::DestroyWindow(window);
        EXPECT_TRUE(nqx::test::PumpMessagesUntil(
            [] { return DeviceContext::Instance().Runner().Pending() == 0; }, 10000));
        TearDown();
    }
}

}  // namespace
