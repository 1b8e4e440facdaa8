// NQLComm, Prefstore and the client find one data folder, whatever APPDATA says.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "files/data_folder.h"
#include "temp_folder.h"
#include "text/code_page.h"

namespace fs = std::filesystem;

namespace {

// The section is written into NQLConfig.ini in the client's folder, and TearDown removes it.
constexpr wchar_t kSection[] = L"data-folder-agreement";

// The parameter decides whether APPDATA is pointed at a temporary folder before each test.
class DataFolderAgreement : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", elsewhere_.wide().c_str()));
        }
    }
    // An empty saved value means APPDATA was unset, and passing nullptr deletes the variable
    // again.
    void TearDown() override {
        ::WritePrivateProfileStringW(kSection, nullptr, nullptr,
                                     (clientFolder_ + L"\\NQLConfig.ini").c_str());
        ::SetEnvironmentVariableW(L"APPDATA", saved_.empty() ? nullptr : saved_.c_str());
    }
    // Returns the empty string when the variable is unset (n is 0) or too long for the buffer (n
    // is the size it needs).
    static std::wstring Saved() {
        wchar_t value[MAX_PATH * 2] = {};
        const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", value, MAX_PATH * 2);
        return n > 0 && n < MAX_PATH * 2 ? value : L"";
    }
    // Members are set up before SetUp runs, so both the saved variable and the client's folder are
    // taken before APPDATA is changed.
    const std::wstring saved_ = Saved();
    // The client's own lookup.
    const std::wstring clientFolder_ = nqx::files::DataFolder();
    nqx::test::TempFolder elsewhere_;
};

TEST_P(DataFolderAgreement, AllThreeUseTheShellsFolder) {
    ASSERT_FALSE(clientFolder_.empty());
    // Asking again after APPDATA may have changed gives the same folder, so the lookup does not
    // follow the variable.
    EXPECT_EQ(nqx::files::DataFolder(), clientFolder_);
    EXPECT_EQ(PrefstoreAPI::GetUserPath(), nqx::text::WideToAnsi(clientFolder_));

    // NQLComm shows its folder by where its per-token settings land.
    ASSERT_EQ(WriteConfigFun(kSection, L"probe", L"seen"), 0);
    wchar_t value[32] = {};
    ::GetPrivateProfileStringW(kSection, L"probe", L"", value, 32,
                               (clientFolder_ + L"\\NQLConfig.ini").c_str());
    EXPECT_STREQ(value, L"seen");
    // Nothing was created under the folder APPDATA pointed to.
    EXPECT_FALSE(fs::exists(elsewhere_ / L"Norqal"));
}

INSTANTIATE_TEST_SUITE_P(AppDataVariable, DataFolderAgreement, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PointedElsewhere" : "AsSet"; });

}  // namespace
