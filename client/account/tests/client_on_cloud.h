// A test's client against the virtual cloud (run-with-vcloud.sh): the cloud's address, the
// client's settings from res\setting.json, and a machine code of its own, made afresh, since the
// cloud counts failures per machine too. Call from SetUp after checking VirtualCloud::Available().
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

inline void StartClientOnVirtualCloud() {
    ASSERT_EQ(HTTP_Set_Server(nqlcomm::test::VirtualCloud::Server().c_str()), 0);
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    const std::wstring folder = nqx::files::DataFolder();
    ASSERT_FALSE(folder.empty());
    ::DeleteFileW((folder + L"\\_mcode_v2").c_str());
    InitDataFolder();
}
