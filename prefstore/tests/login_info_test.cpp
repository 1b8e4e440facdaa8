// "LoginInfo.ini": account and binding token per section, the token only in protected form.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "file_text.h"
#include "login_info.h"
#include "protected_text.h"
#include "temp_folder.h"

namespace pf = nqx::prefstore;

namespace {

// A binding token as the client stores it: 64 bytes as hexadecimal text.
const std::string kBindToken =
    "3F9A1C0E5B7D2468ACE013579BDF02468ACE13579BDF0246"
    "8ACE13579BDF02468ACE13579BDF02468ACE13579BDF02468ACE13579BDF0246";

class LoginInfoTest : public ::testing::Test {
protected:
    std::string FileText() const { return nqx::test::ReadFileBytes(path_); }
    std::string Get(bool token, const std::string& section) {
        // The buffer has 8 spare bytes past kBufferSize and is filled with 'x' beforehand, so a
        // write at position kBufferSize shows up as a changed byte.
        char buffer[pf::LoginInfoFile::kBufferSize + 8];
        std::memset(buffer, 'x', sizeof(buffer));
        bool ok = token ? file_.ReadBindToken(section, buffer) : file_.ReadAccount(section, buffer);
        EXPECT_TRUE(ok);
        EXPECT_EQ(buffer[pf::LoginInfoFile::kBufferSize], 'x') << "wrote past the caller's 128 bytes";
        // The value is taken up to the first NUL, so a reader that left no terminator would run
        // into the 'x' bytes.
        return buffer;
    }

    nqx::test::TempFolder folder_;
    std::wstring path_ = folder_ / L"LoginInfo.ini";
    pf::LoginInfoFile file_{path_};
};

}  // namespace

TEST_F(LoginInfoTest, NothingStoredReadsEmpty) {
    EXPECT_EQ(Get(false, "NQ0001"), "");
    EXPECT_EQ(Get(true, "NQ0001"), "");
}

TEST_F(LoginInfoTest, BindTokenRoundTripsButIsNeverInTheFileInClear) {
    ASSERT_TRUE(file_.WriteBindToken("NQ0001", kBindToken));
    // Only the first 127 characters are compared, the most a 128-byte buffer holds with its
    // terminator.
    EXPECT_EQ(Get(true, "NQ0001").substr(0, 127), kBindToken.substr(0, 127));
    std::string text = FileText();
    EXPECT_NE(text.find("btoken="), std::string::npos);
    // The key is present, but the token's opening characters are nowhere in the file.
    EXPECT_EQ(text.find(kBindToken.substr(0, 16)), std::string::npos);
}

TEST_F(LoginInfoTest, ShortBindTokenRoundTripsWhole) {
    ASSERT_TRUE(file_.WriteBindToken("NQ0001", "A1B2C3"));
    EXPECT_EQ(Get(true, "NQ0001"), "A1B2C3");
    EXPECT_EQ(FileText().find("A1B2C3"), std::string::npos);
}

TEST_F(LoginInfoTest, PlainHexadecimalTokenOfAnOlderFileReadsUnchanged) {
    ASSERT_TRUE(::WritePrivateProfileStringW(L"NQ0001", L"btoken", L"00A1FF", path_.c_str()));
    // A value that is not in protected form, such as plain hexadecimal, fails to unprotect and is
    // returned as stored.
    EXPECT_EQ(Get(true, "NQ0001"), "00A1FF");
}

TEST_F(LoginInfoTest, KeysAndSectionsAreIndependentAndRewritesReplace) {
    ASSERT_TRUE(file_.WriteBindToken("NQ0001", "AA11"));
    ASSERT_TRUE(file_.WriteAccount("NQ0001", "138****5678"));
    ASSERT_TRUE(file_.WriteAccount("NQ0001", "a***@example.com"));
    ASSERT_TRUE(file_.WriteAccount("NQ0002", "139****0000"));
    EXPECT_EQ(Get(false, "NQ0001"), "a***@example.com");
    EXPECT_EQ(Get(true, "NQ0001"), "AA11");
    EXPECT_EQ(Get(false, "NQ0002"), "139****0000");
    // A section that only has an account reads an empty token.
    EXPECT_EQ(Get(true, "NQ0002"), "");
}

TEST_F(LoginInfoTest, LongValuesAreCutTo127Characters) {
    std::string longAccount(300, 'a');
    ASSERT_TRUE(file_.WriteAccount("NQ0001", longAccount));
    // A 300-character value comes back as its first 127 characters.
    EXPECT_EQ(Get(false, "NQ0001"), std::string(127, 'a'));
}

TEST_F(LoginInfoTest, FailedWritesAreReported) {
    // A line break cannot be stored as one value.
    EXPECT_FALSE(file_.WriteAccount("NQ0001", "a\r\nbtoken=00"));
    // The failed write left no token key behind that could be read.
    EXPECT_EQ(Get(true, "NQ0001"), "");
    // A folder that does not exist.
    pf::LoginInfoFile nowhere(folder_ / L"missing\\LoginInfo.ini");
    EXPECT_FALSE(nowhere.WriteAccount("NQ0001", "x"));
    EXPECT_FALSE(nowhere.WriteBindToken("NQ0001", "AA11"));
    // No data folder at all.
    pf::LoginInfoFile unnamed(L"");
    EXPECT_FALSE(unnamed.WriteAccount("NQ0001", "x"));
    char buffer[128] = "stale";
    EXPECT_FALSE(unnamed.ReadAccount("NQ0001", buffer));
    // Even a failed read clears the caller's buffer.
    EXPECT_STREQ(buffer, "");
}

// UnprotectHex refuses empty text, odd lengths, non-hexadecimal digits, and valid hexadecimal that
// is not protected data.
TEST(ProtectedText, RejectsTextThatIsNotAProtectedValue) {
    EXPECT_FALSE(pf::UnprotectHex(""));
    EXPECT_FALSE(pf::UnprotectHex("ABC"));
    EXPECT_FALSE(pf::UnprotectHex("ZZ"));
    EXPECT_FALSE(pf::UnprotectHex("00A1FF"));
    std::optional<std::string> hex = pf::ProtectToHex("secret");
    ASSERT_TRUE(hex);
    std::string tampered = *hex;
    // Changing one hex digit near the end must make the protected value fail to open.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == '0' ? '1' : '0';
    EXPECT_FALSE(pf::UnprotectHex(tampered));
    EXPECT_EQ(pf::UnprotectHex(*hex), "secret");
}
