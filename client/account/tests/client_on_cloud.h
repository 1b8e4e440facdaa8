// A test's client against the virtual cloud (run-with-vcloud.sh), and check codes sent as another
// client would send them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "action_log.h"
#include "client_globals.h"
#include "cloud_fixture.h"
#include "files/data_folder.h"

// The cloud's address, the client's settings from res\setting.json, and a machine code of its own,
// made afresh, since the cloud counts failures per machine too. Call from SetUp after checking
// VirtualCloud::Available().
inline void StartClientOnVirtualCloud() {
    ASSERT_EQ(HTTP_Set_Server(nqlcomm::test::VirtualCloud::Server().c_str()), 0);
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    const std::wstring folder = nqx::files::DataFolder();
    ASSERT_FALSE(folder.empty());
    ::DeleteFileW((folder + L"\\_mcode_v2").c_str());
    InitDataFolder();
}

// Sends a check code for purpose to the account (a mobile number, or an address with '@'), waiting
// out the resend wait (the cloud answers "wrong password" while it runs); the code the cloud sent.
inline std::string SendCheckCode(const std::string& account, const char* purpose) {
    const bool mobile = account.find('@') == std::string::npos;
    uint32_t wait = 180, answer = NQLCOMM_CLOUD_WRONG_PASSWORD;
    for (int i = 0; i < 60 && answer == NQLCOMM_CLOUD_WRONG_PASSWORD; ++i) {
        answer =
            eCloud_sendCaptcha(mobile ? "" : account.c_str(), mobile ? account.c_str() : "", purpose, &wait);
        if (answer == NQLCOMM_CLOUD_WRONG_PASSWORD) ::Sleep(200);
    }
    EXPECT_EQ(answer, NQLCOMM_CLOUD_OK) << purpose;
    return nqlcomm::test::VirtualCloud::LastCode(account, purpose);
}
