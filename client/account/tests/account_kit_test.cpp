// The account windows' pure rules: the masked account of the check-code step, the masked account
// the overview keeps, the check-code filter's digits, and the result tables.
#include <gtest/gtest.h>

#include <type_traits>

#include "account_kit.h"
#include "account_window.h"
#include "basic_window.h"
#include "binding_step2_wnd.h"
#include "binding_wnd.h"
#include "fast_register_wnd.h"
#include "forget_pwd_wnd.h"
#include "main_dlg.h"

// The thread a window's work runs on is fixed by its type. A window that touches the token is made
// only with the context, and nothing it inherits runs work on a thread of its own: what would
// change the token from such a thread does not build.
namespace {
struct TokenProbe : AccountWindow<BasicWindow> {
    using AccountWindow::AccountWindow;
    using AccountWindow::CountdownTasks;
    using AccountWindow::Tasks;
};
struct CloudProbe : CloudAccountWindow<BasicWindow> {
    using CloudAccountWindow::Tasks;
};
}  // namespace
static_assert(!std::is_default_constructible_v<TokenProbe>);
static_assert(std::is_constructible_v<TokenProbe, DeviceContext&>);
static_assert(std::is_same_v<decltype(std::declval<TokenProbe&>().Tasks()), SequenceTasks&>);
static_assert(!std::is_convertible_v<decltype(std::declval<TokenProbe&>().CountdownTasks()), WindowTasks&>);
static_assert(std::is_default_constructible_v<CloudProbe>);
static_assert(!std::is_constructible_v<CloudProbe, DeviceContext&>);
static_assert(!std::is_default_constructible_v<UIBindingWnd> &&
              !std::is_default_constructible_v<UIBindingWndStep2>);
static_assert(!std::is_default_constructible_v<UIFastRegister> &&
              !std::is_default_constructible_v<UIRegisterStep2>);

TEST(AccountKit, MasksKeepThreeCharactersEachSideAndShortAccountsStayWhole) {
    EXPECT_EQ(account::MaskAccount(L"13812345678"), L"138****678");
    EXPECT_EQ(account::MaskAccount(L"abcd"), L"abc****bcd");
    EXPECT_EQ(account::MaskAccount(L"abc"), L"abc****abc");
    EXPECT_EQ(account::MaskAccount(L"ab"), L"ab");
    EXPECT_EQ(account::MaskAccount(L""), L"");
}

TEST(AccountKit, TheStoredAccountHidesMiddleDigitsOrTheMailboxEnd) {
    EXPECT_EQ(MaskBindAccount("13812345678", true), "1381****678");
    EXPECT_EQ(MaskBindAccount("owner@example.com", false), "ow****example.com");
    EXPECT_EQ(MaskBindAccount("ab@x.cn", false), "***x.cn");  // positions before the start are skipped
    EXPECT_EQ(MaskBindAccount("138", true), "138");
}

TEST(AccountKit, CheckCodeFilterKeepsDigitsInOrder) {
    EXPECT_EQ(account::DigitsOnly(L"12a"), L"12");
    EXPECT_EQ(account::DigitsOnly(L"1x2"), L"12");
    EXPECT_EQ(account::DigitsOnly(L"１2３"), L"2");  // full-width digits are not digits here
    EXPECT_EQ(account::SecondsText(180), L"180秒");
}

TEST(AccountKit, ResultTablesGiveEachRefusalItsOwnText) {
    const wchar_t* label = nullptr;
    EXPECT_EQ(UIBindingWnd::LoginTip(8, false, &label), L"账户名或密码错误");
    EXPECT_STREQ(label, L"L_PWD_TIPS");
    EXPECT_EQ(UIBindingWnd::LoginTip(6, false, &label), L"请将计算机连接互联网");
    EXPECT_STREQ(label, L"L_INTERNET_TIPS");
    EXPECT_EQ(UIBindingWnd::LoginTip(17, true, &label), L"验证码错误");
    EXPECT_EQ(UIBindingWnd::LoginTip(17, false, nullptr), L"");  // nothing typed: nothing shown
    EXPECT_EQ(UIBindingWnd::LoginTip(0, false, nullptr), L"");
    EXPECT_STREQ(UIBindingWndStep2::BindText(251), L"校验码错误");
    EXPECT_STREQ(UIBindingWndStep2::BindText(261), L"该设备不属于该账号");
    EXPECT_EQ(UIBindingWndStep2::BindText(0), nullptr);
    // Sign-up sends that fail have a text and start no countdown; a send refused while the last
    // code's resend wait runs has none (its countdown runs).
    for (int failed : {156, 157, 158})
        EXPECT_NE(UIFastRegister::SendText(failed, nullptr), nullptr) << failed;
    EXPECT_EQ(UIFastRegister::SendText(151, nullptr), nullptr);
    EXPECT_STREQ(UIFastRegister::SendText(152, &label), L"手机号已被注册");
    EXPECT_STREQ(label, L"l_info1");
    EXPECT_STREQ(UIRegisterStep2::RegisterText(108, nullptr), L"两次输入密码不一致");
    EXPECT_STREQ(UIForgetPwd::SendText(157, nullptr), L"该账号没有注册");
    EXPECT_STREQ(UIForgetPwd::SendText(158, nullptr), L"请连接网络");
    EXPECT_STREQ(UIForgetPwd::CheckText(59, nullptr), L"校验码错误，请重新输入");
    EXPECT_STREQ(UIForgetPwd::ResetText(58, nullptr), L"输入密码与确认密码不一致");
}
