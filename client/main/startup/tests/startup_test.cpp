// The client's DuiLib start-up and its entries of "NQXConnection.ini", in this test program as the
// client would run them. The file lives in the test prefix's data folder; each test puts back what
// it found there.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "PrefstoreAPI.h"
#include "duilib/UIlib.h"
#include "startup/connection_ini.h"
#include "startup/init_duilib.h"

namespace {

// The test program's folder with its trailing backslash, which the tests compare NQXPath against.
std::string ProgramFolder() {
    char path[MAX_PATH * 4] = {};
    ::GetModuleFileNameA(NULL, path, sizeof(path));
    std::string folder(path);
    // With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, which yields an empty
    // folder.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Gives an empty optional when the file cannot be opened, which tells a missing file from an empty
// one.
std::optional<std::string> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& file, const std::string& bytes) {
    // The temporary stream writes the bytes and closes at the end of the statement.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class ConnectionFile : public ::testing::Test {
protected:
    // The file found before the test is saved and then deleted, so each test starts without it.
    void SetUp() override {
        userPath_ = PrefstoreAPI::GetUserPath();
        ASSERT_FALSE(userPath_.empty());
        file_ = userPath_ + "\\NQXConnection.ini";
        saved_ = ReadBytes(file_);
        ::DeleteFileA(file_.c_str());
    }
    // Puts the saved bytes back, or deletes the file when there were none.
    void TearDown() override {
        if (saved_)
            WriteBytes(file_, *saved_);
        else
            ::DeleteFileA(file_.c_str());
    }

    // An absent key comes back as the default "<missing>", so a lost entry never passes for an
    // empty value.
    std::string Value(const char* section, const char* key) const {
        char text[2048] = {};
        ::GetPrivateProfileStringA(section, key, "<missing>", text, sizeof(text), file_.c_str());
        return text;
    }

    std::string userPath_;
    std::string file_;
    std::optional<std::string> saved_;
};

// CONNECTION/NQXPath is not one of WriteConnectionIni's entries, so its expected value rests on
// the install-path call in RecordClientStarted.
TEST_F(ConnectionFile, StartUpWritesEveryEntryAndExitChangesOnlyTheConnectedValue) {
    InitDuiLib();

    HINSTANCE program = ::GetModuleHandleW(NULL);
    EXPECT_EQ(DuiLib::CPaintManagerUI::GetInstance(), program);
    // SetResourceDll(NULL) makes the resource module the same as the instance.
    EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourceDll(), program);
    EXPECT_TRUE(DuiLib::CPaintManagerUI::GetResourcePath().IsEmpty()) << "each window sets its own";

    EXPECT_EQ(Value("CONNECTION", "IsDisconnect"), "1");
    EXPECT_EQ(Value("CONNECTION", "UserPath"), userPath_);
    EXPECT_EQ(Value("CONNECTION", "NQXPath"), ProgramFolder());
    EXPECT_EQ(Value("APPPATH", "NQXPath"), ProgramFolder());
    const std::string bytes = ReadBytes(file_).value_or("");
    ASSERT_GE(bytes.size(), 2u);
    // A UTF-16 little-endian byte-order mark would start with FF FE, and the file must not begin
    // with one.
    EXPECT_FALSE(bytes[0] == '\xFF' && bytes[1] == '\xFE') << "the file is ANSI text";

    // Only IsDisconnect may change; the other three entries must keep their start-up values.
    WriteConnectionIni(0);
    EXPECT_EQ(Value("CONNECTION", "IsDisconnect"), "0");
    EXPECT_EQ(Value("CONNECTION", "UserPath"), userPath_);
    EXPECT_EQ(Value("CONNECTION", "NQXPath"), ProgramFolder());
    EXPECT_EQ(Value("APPPATH", "NQXPath"), ProgramFolder());
}

TEST_F(ConnectionFile, DuiLibHalfWritesNothingAndTheFileHalfWritesEveryEntry) {
    StartDuiLib();
    EXPECT_EQ(DuiLib::CPaintManagerUI::GetInstance(), ::GetModuleHandleW(NULL));
    // StartDuiLib alone must leave the file absent, as SetUp deleted it.
    EXPECT_FALSE(ReadBytes(file_)) << "the connection file waits for the window";

    RecordClientStarted();
    EXPECT_EQ(Value("CONNECTION", "IsDisconnect"), "1");
    EXPECT_EQ(Value("CONNECTION", "UserPath"), userPath_);
    EXPECT_EQ(Value("CONNECTION", "NQXPath"), ProgramFolder());
    EXPECT_EQ(Value("APPPATH", "NQXPath"), ProgramFolder());
}

TEST_F(ConnectionFile, ReplacesTheClientsEntriesAndKeepsEverythingElse) {
    // A foreign key, a different CONNECTION/NQXPath and a third section check that only the
    // client's three entries change.
    WriteBytes(file_,
               "[CONNECTION]\r\nIsDisconnect=0\r\nNQXPath=C:\\installer\\\r\nWatcher=monitor\r\n"
               "[APPPATH]\r\nNQXPath=C:\\old\\\r\n[PEER]\r\nName=helper\r\n");

    WriteConnectionIni(1);

    EXPECT_EQ(Value("CONNECTION", "IsDisconnect"), "1");
    EXPECT_EQ(Value("CONNECTION", "UserPath"), userPath_);
    EXPECT_EQ(Value("APPPATH", "NQXPath"), ProgramFolder());
    // The CONNECTION/NQXPath written beforehand survives, because WriteConnectionIni does not
    // write that key.
    EXPECT_EQ(Value("CONNECTION", "NQXPath"), "C:\\installer\\") << "Prefstore's entry is not the client's";
    EXPECT_EQ(Value("CONNECTION", "Watcher"), "monitor");
    EXPECT_EQ(Value("PEER", "Name"), "helper");
}

}  // namespace
