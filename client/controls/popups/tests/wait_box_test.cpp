// The key-press wait box against the virtual token: the token's password book answering the
// commands NQLComm sends, in process. The box polls it as it polls NQLComm in the client.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "key_input.h"
#include "popup_fixture.h"
#include "popups/ui_get_response_msgbox.h"
#include "testsupport/book_channel.h"

namespace popups_test {
namespace {

using namespace DuiLib;
namespace proto = nqx::proto;
using nqx::vtoken::KeyAutoAnswer;
using std::chrono::milliseconds;

// The virtual token's book; the wait box reads it as it reads dev_getResponse and
// dev_exitExclusiveMode, which send these commands.
class VirtualToken : public TokenResponseSource {
public:
    explicit VirtualToken(milliseconds keyTimeout)
        : book_(
              state_, key, [](uint8_t* out, size_t n) { ::memset(out, 0x5A, n); }, Options(keyTimeout)),
          channel_(book_) {}

    TOKEN_STATUS GetResponse() override {
        if (polls++ == 0) firstPoll = std::chrono::steady_clock::now();
        return ResponseNow();
    }
    void ExitWait() override {
        ++exits;
        Send(proto::kDeviceExitExclusive);
    }

    // Starts a change that waits for the key press (adding a password item).
    uint32_t StartChange() {
        proto::Entry e;
        e.title = u"邮箱";
        e.catalog = u"工作";
        e.account = u"alice";
        return Send(proto::kItemCreate, proto::EncodeItemRequest({e, true})).status;
    }
    size_t Items() {
        const proto::Reply reply = Send(proto::kItemReadBatch);
        proto::EntryPage page;
        EXPECT_EQ(reply.status, proto::kOk);
        EXPECT_TRUE(proto::DecodePage(reply.data, &page));
        return page.total;
    }
    uint32_t ResponseNow() { return Send(proto::kDeviceResponse).status; }

    nqx::vtoken::KeyPressWait key;
    int polls = 0;
    int exits = 0;
    std::chrono::steady_clock::time_point firstPoll;

private:
    static nqx::vtoken::book::BookOptions Options(milliseconds keyTimeout) {
        nqx::vtoken::book::BookOptions options;
        options.keyTimeout = keyTimeout;
        // A first-generation token: its key confirms every change, so adding an item waits for it.
        options.model = u"NQ-7702";
        return options;
    }

    nqx::vtoken::StateStore state_;
    nqx::vtoken::book::PasswordBook book_;
    nqx::vtoken::test::BookChannel channel_;

    proto::Reply Send(const proto::CommandInfo& c, std::span<const uint8_t> data = {}) {
        return channel_.Exchange(c, 0, 0, data);
    }
};

using WaitBox = PopupTest;

TEST_F(WaitBox, EndsWithTheOutcomeOfTheKeyPressOnTheToken) {
    enum class OnToken { kPressKey, kCancel, kNothing };
    const struct {
        const char* label;
        OnToken act;
        uint32_t status;
        size_t items;
    } cases[] = {
        {"key pressed", OnToken::kPressKey, proto::kOk, 1},
        {"cancelled on the token", OnToken::kCancel, proto::kCancelledOnToken, 0},
        {"timed out", OnToken::kNothing, proto::kKeyTimedOut, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VirtualToken token(milliseconds(c.act == OnToken::kNothing ? 450 : 60000));
        ASSERT_EQ(token.StartChange(), proto::kWaitingForKey);
        int status = -1;
        UIGetResponseMsgbox box(&status, token);
        ASSERT_NO_FATAL_FAILURE(Create(box));
        box.SetMsg(L"提示", L"请在Norqal上按【ok】键，进行备份");
        CPaintManagerUI& pm = *box.GetPaintManagerUI();
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_title")), L"提示");
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_Info")), L"请在Norqal上按【ok】键，进行备份");
        // The key is pressed or cancelled once the box has polled twice, not after a fixed time: on a
        // loaded machine its timer may fire late, and the box must be seen polling while the token
        // waits. The time-out runs on the token's own clock, so that case counts no polls before it.
        std::function<void()> act = [&] {
            if (token.polls < 2) return duitest::RunLater(act, 50);
            EXPECT_EQ(uint32_t(status), proto::kWaitingForKey) << "polled while the token waits";
            if (c.act == OnToken::kPressKey) {
                EXPECT_FALSE(ScreenshotOfPopups(L"popup_wait_key_press").empty());
                token.key.PressKey();
            }
            if (c.act == OnToken::kCancel) token.key.CancelOnToken();
        };
        if (c.act != OnToken::kNothing) duitest::RunLater(act, 50);

        EXPECT_EQ(box.ShowModal(), 1u);
        EXPECT_EQ(uint32_t(status), c.status);
        EXPECT_EQ(token.Items(), c.items);
        EXPECT_EQ(token.exits, 0) << "a wait that ended is not abandoned";
        // One poll each 100 ms: a few while waiting, never a busy loop.
        if (c.act != OnToken::kNothing) {
            EXPECT_GE(token.polls, 2);
        }
        EXPECT_LE(token.polls, 10);
    }
}

TEST_F(WaitBox, FirstPollThatAnswersClosesItAboutOnePeriodAfterSetMsg) {
    VirtualToken token(milliseconds(60000));
    token.key.SetAutoAnswer(KeyAutoAnswer::kConfirm);
    ASSERT_EQ(token.StartChange(), proto::kWaitingForKey);
    int status = -1;
    UIGetResponseMsgbox box(&status, token);
    ASSERT_NO_FATAL_FAILURE(Create(box));

    const auto start = std::chrono::steady_clock::now();
    box.SetMsg(L"提示", L"请在Norqal上按OK键后再重新恢复。");
    EXPECT_EQ(box.ShowModal(), 1u);
    const auto elapsed = std::chrono::duration_cast<milliseconds>(token.firstPoll - start);

    EXPECT_EQ(uint32_t(status), proto::kOk);
    EXPECT_EQ(token.polls, 1);
    // Never before its first period; after it, a window timer fires late on a loaded machine (over a
    // second was seen), so the upper bound only tells a period from a wait of seconds.
    EXPECT_GE(elapsed.count(), 80);
    EXPECT_LT(elapsed.count(), 5000);
}

// Escape, Enter and Alt+F4 leave the box and the token's wait as they are; the popup sweep of a
// token's removal closes it, and that abandons the wait.
TEST_F(WaitBox, KeysLeaveItAndClosingItWhileTheTokenWaitsAbandonsTheTokensWait) {
    VirtualToken token(milliseconds(60000));
    ASSERT_EQ(token.StartChange(), proto::kWaitingForKey);
    int status = -1;
    UIGetResponseMsgbox box(&status, token);
    ASSERT_NO_FATAL_FAILURE(Create(box));
    box.SetMsg(L"提示", L"请在Norqal上按【ok】键，进行备份");
    HWND hwnd = box.GetHWND();
    bool openAfterKeys = false;
    duitest::RunLater(
        [&] {
            nqx::test::PostKey(VK_RETURN, hwnd);
            nqx::test::PostKey(VK_ESCAPE, hwnd);
            nqx::test::PostAltF4(hwnd);
            duitest::RunLater(
                [&] {
                    openAfterKeys = ::IsWindowVisible(hwnd) && token.exits == 0;
                    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
                },
                300);
        },
        350);

    EXPECT_EQ(box.ShowModal(), 0u);
    EXPECT_TRUE(openAfterKeys);
    EXPECT_EQ(uint32_t(status), proto::kWaitingForKey) << "the last status the box read";
    EXPECT_EQ(token.exits, 1);
    // The token no longer waits: a late key press changes nothing and the next change may start.
    token.key.PressKey();
    EXPECT_EQ(token.ResponseNow(), proto::kNoWait);
    EXPECT_EQ(token.Items(), 0u);
    EXPECT_EQ(token.StartChange(), proto::kWaitingForKey);
}

TEST_F(WaitBox, ClosedBeforeItsFirstPollLeavesTheCallersStatusAndEndsTheWait) {
    VirtualToken token(milliseconds(60000));
    ASSERT_EQ(token.StartChange(), proto::kWaitingForKey);
    int status = -1;
    UIGetResponseMsgbox box(&status, token);
    ASSERT_NO_FATAL_FAILURE(Create(box));
    box.SetMsg(L"提示", L"请在Norqal上按【ok】键，进行备份");
    ::PostMessageW(box.GetHWND(), WM_CLOSE, 0, 0);

    EXPECT_EQ(box.ShowModal(), 0u);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(token.polls, 0);
    EXPECT_EQ(token.exits, 1);
    EXPECT_EQ(token.ResponseNow(), proto::kNoWait);
}

}  // namespace
}  // namespace popups_test
