// The quick-login windows over a site store in temporary folders, a virtual token opened through
// NQLComm in the test's own process as the client opens a real one, and a captured browser start.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "client_globals.h"
#include "file_text.h"
#include "quick_login_context.h"
#include "recommend_refresh.h"
#include "site_browser.h"
#include "site_store.h"
#include "temp_folder.h"
#include "testsupport/virtual_tokens.h"

namespace quicklogin_test {

// The token's serial. kAccountFile is the account file name with a leading backslash, as the
// store's account calls take it. kBareFile is the same name relative to the data folder, used for
// WriteWebSite and for reading the bytes.
inline constexpr char kSerial[] = "NQ00000000000001";
inline constexpr char kAccountFile[] = "\\NQ00000000000001.xml";
inline constexpr char kBareFile[] = "NQ00000000000001.xml";

// The shipped-like list: two groups, the first with seven sites (two rows), version 3.
inline std::string RecommendList(int version = 3) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SysRecommend version=\"" +
                      std::to_string(version) + "\">\n    <Group name=\"邮箱\">\n";
    // Seven sites in the first group, each with a Login element; the window tests expect them to
    // fill two rows.
    for (int i = 1; i <= 7; ++i) {
        xml += "        <Site text=\"邮箱" + std::to_string(i) + "\" url=\"https://www.mail" +
               std::to_string(i) +
               ".com/login\" icon=\"mail.png\">\n            <Login tabTitle=\"t\" account_id=\"user\" "
               "password_id=\"pwd\" />\n        </Site>\n";
    }
    xml +=
        "    </Group>\n    <Group name=\"购物\">\n        <Site text=\"示例商城\" "
        "url=\"https://www.shop.net/member/login\" icon=\"shop.png\" />\n    </Group>\n</SysRecommend>\n";
    return xml;
}

struct Start {
    std::wstring program;
    std::wstring parameters;
};

class QuickLoginTest : public ::testing::Test {
protected:
    QuickLoginTest() {
        // The version-3 list is written before the quick-login code is pointed at this fixture's
        // store over the temporary folders.
        std::filesystem::create_directories(app_.path() / "common");
        nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList());
        nqx::quicklogin::SetStoreForTesting(&store_);
        // Each start is recorded under startsLock_, so a start recorded on another thread cannot
        // race with Starts() reading the list.
        nqx::quicklogin::SetBrowserStarter(
            [this](HWND, const std::wstring& program, const std::wstring& parameters) {
                std::lock_guard<std::mutex> hold(startsLock_);
                starts_.push_back({program, parameters});
            });
        // Adds one virtual token and opens it only when enumeration succeeds and finds exactly one
        // device. Otherwise device_ stays NQLCOMM_NO_DEVICE and SetUp fails the test.
        tokens_.Add();
        tagVXDEVICE_LIST list{};
        uint32_t count = 0;
        if (EnumVXDevices(&list, &count) == 0 && count == 1) {
            device_ = OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                   nullptr);
        }
        token_.SetHandle(device_);
        tagDEVICEINFO info{};
        // Copies the ASCII serial into the wide serial field, at most 16 characters, stopping at
        // the terminator.
        for (int i = 0; kSerial[i] && i < 16; ++i) info.szSerial[i] = static_cast<wchar_t>(kSerial[i]);
        token_.SetInfo(info);
    }
    // Undoes each global hook the constructor or a test may set, detaches the token from the
    // context, and closes the device only if it was opened.
    ~QuickLoginTest() override {
        nqx::quicklogin::SetStoreForTesting(nullptr);
        nqx::quicklogin::SetBrowserStarter({});
        nqx::quicklogin::SetRecommendSourceForTesting({});
        token_.SetHandle(NQLCOMM_NO_DEVICE);
        token_.ClearInfo();
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
    }
    // The open is checked here because a fatal assertion in SetUp stops the test body from
    // running.
    void SetUp() override { ASSERT_NE(device_, NQLCOMM_NO_DEVICE); }

    // Saves an account (encrypted by the token) and sets the site's visit count.
    void SaveSite(const std::string& url, const std::string& title, const std::string& user,
                  const std::string& password, int visits = 0) {
        // The password and user are stored as properties named PPPP_pwd and TTTT_user. Each
        // AddVisitTime then raises the site's visit count by one, and that count decides the order
        // of the saved sites.
        store_.WriteWebSite(device_, {{"PPPP_pwd", password}, {"TTTT_user", user}}, kBareFile, url, title);
        for (int i = 0; i < visits; ++i) store_.AddVisitTime(kAccountFile, url);
    }
    std::string AccountText() const { return nqx::test::ReadFileBytes(data_ / kBareFile); }
    std::string ListText() const { return nqx::test::ReadFileBytes(app_ / "common" / "SysRecommend.xml"); }
    std::vector<Start> Starts() {
        std::lock_guard<std::mutex> hold(startsLock_);
        return starts_;
    }

    // data_ and app_ are declared before store_, which takes their paths when it is constructed.
    nqx::test::TempFolder data_;
    nqx::test::TempFolder app_;
    CSiteStore store_{data_.wide(), app_.wide()};
    nqx::vtoken::test::VirtualTokens tokens_;
    void* device_ = NQLCOMM_NO_DEVICE;
    // The windows are given this context; the process's own stays without a token.
    DeviceContext token_;
    std::mutex startsLock_;
    std::vector<Start> starts_;
};

}  // namespace quicklogin_test
