// The DLL's exports through its import library: settings, per-token configuration, the machine
// code and the helpers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "NQLComm.h"
#include "files/data_folder.h"
#include "temp_folder.h"

namespace {

// A fresh folder under the temporary folder; APPDATA points at it, which the data folder ignores.
class TempFolder : public ::testing::Test {
protected:
    // TearDown restores nothing, so APPDATA keeps pointing at this folder after the test, and each
    // fixture sets it again in its own SetUp.
    void SetUp() override { ::SetEnvironmentVariableW(L"APPDATA", folder_.c_str()); }
    void TearDown() override {}
    // Creates or overwrites the named file in binary mode, so the bytes land exactly as given. The
    // stream is a temporary, so it is flushed and closed before the path is returned and the
    // export under test reads the whole content.
    std::wstring Write(const wchar_t* name, const std::string& content) {
        const std::wstring path = folder_ + L"\\" + name;
        std::ofstream(std::filesystem::path(path), std::ios::binary) << content;
        return path;
    }
    nqx::test::TempFolder temp_;
    // Members are initialised in declaration order, so temp_ must stay declared above this line;
    // otherwise wide() would be called on an object not yet constructed.
    std::wstring folder_ = temp_.wide();
};

using ClientSettingTest = TempFolder;

TEST_F(ClientSettingTest, GoodAndBadFiles) {
    tagCLIENTSETTING defaults;
    // A path that cannot exist gives 1 and still fills in defaults. This struct then serves as the
    // reference that every refused file below is compared against byte for byte.
    ASSERT_EQ(InitClientSetting(&defaults, L"Z:\\no\\such\\setting.json"), 1);
    EXPECT_STREQ(defaults.cloudServer, "http://127.0.0.1:8480");
    EXPECT_EQ(defaults.apduLog, 0);
    EXPECT_GT(defaults.bodyFontSize, 0);
    EXPECT_NE(defaults.tabImages[4][0], L'\0');

    struct Case {
        const char* json;
        int result;
    };
    // Each case fails in a different way: empty text, a truncated object, an array at the top, a
    // wrong type, a number too large for an int, a colour with five digits or given as a name, a
    // tabImages array that is too short, a URL with a space, a non-string path, and bytes that are
    // not valid UTF-8.
    const Case bad[] = {
        {"", 1},
        {"{", 1},
        {"[1,2]", 1},
        {"{\"pageOriginX\": \"ten\"}", 1},
        {"{\"pageOriginX\": 1e12}", 1},
        {"{\"titleTextColor\": \"#12345\"}", 1},
        {"{\"titleTextColor\": \"red\"}", 1},
        {"{\"tabImages\": [\"a\"]}", 1},
        {"{\"cloudServer\": \"http://bad host\"}", 1},
        {"{\"backgroundImage\": 5}", 1},
        {"{\"backgroundImage\": \"\xff\xfe\"}", 1},
    };
    for (const Case& c : bad) {
        tagCLIENTSETTING s;
        // Filling with 0xCC first means the memcmp below only passes if a refused file leaves
        // every byte of the struct equal to the defaults, with no partly parsed field left behind.
        std::memset(&s, 0xCC, sizeof s);
        EXPECT_EQ(InitClientSetting(&s, Write(L"setting.json", c.json).c_str()), c.result) << c.json;
        EXPECT_EQ(std::memcmp(&s, &defaults, sizeof s), 0) << c.json;
    }
    // A text field longer than its room is refused, not cut.
    tagCLIENTSETTING s;
    const std::string longPath = "{\"layeredSkinImage\": \"" + std::string(300, 'x') + "\"}";
    EXPECT_EQ(InitClientSetting(&s, Write(L"setting.json", longPath).c_str()), 1);
    EXPECT_EQ(std::memcmp(&s, &defaults, sizeof s), 0);
}

// One file holds every value shape the reader takes: wide text with non-ASCII characters and an
// escaped backslash, a string array, positive and negative integers, a URL, a hex colour, a
// numeric colour, a boolean and an unknown nested object that must be skipped.
TEST_F(ClientSettingTest, ReadsEveryKindOfField) {
    const std::string json = R"({
        "layeredSkinImage": "RES\\皮肤.png",
        "tabImages": ["a.png", "b.png", "c.png", "d.png", "e.png"],
        "pageOriginX": 12, "pageOriginY": -3,
        "cloudServer": "http://127.0.0.1:9000",
        "titleTextColor": "#102030",
        "bodyColor": 65280,
        "apduLog": true,
        "unknownKey": {"ignored": 1}
    })";
    tagCLIENTSETTING s;
    ASSERT_EQ(InitClientSetting(&s, Write(L"setting.json", json).c_str()), 0);
    EXPECT_STREQ(s.layeredSkinImage, L"RES\\皮肤.png");
    EXPECT_STREQ(s.tabImages[0], L"a.png");
    EXPECT_STREQ(s.tabImages[4], L"e.png");
    EXPECT_EQ(s.pageOriginX, 12);
    EXPECT_EQ(s.pageOriginY, -3);
    EXPECT_STREQ(s.cloudServer, "http://127.0.0.1:9000");
    // "#102030" is read as red 0x10, green 0x20, blue 0x30 and packed with red lowest, giving
    // 0x302010.
    EXPECT_EQ(s.titleTextColor, 0x302010u);  // COLORREF: red in the low byte
    // 65280 is 0xFF00 and is stored unchanged, so a numeric colour is taken as a COLORREF without
    // any byte reordering.
    EXPECT_EQ(s.bodyColor, 65280u);
    EXPECT_EQ(s.apduLog, 1);
    tagCLIENTSETTING defaults;
    // A null path also yields the defaults; its return value is not checked here.
    InitClientSetting(&defaults, nullptr);
    EXPECT_STREQ(s.backgroundImage, defaults.backgroundImage);  // keys left out keep defaults
    // A null struct gives -1, which is kept apart from the 1 returned for an unreadable or refused
    // file.
    EXPECT_EQ(InitClientSetting(nullptr, L"x"), -1);
}

// Per-token values live in the user's real data folder: the sections these tests write are
// cleared before and after each one.
class ConfigTest : public TempFolder {
protected:
    // Clearing before each test removes sections that an earlier failed run may have left behind,
    // so reads start from a known state.
    void SetUp() override {
        TempFolder::SetUp();
        ClearSections();
    }
    void TearDown() override {
        ClearSections();
        TempFolder::TearDown();
    }
    // WritePrivateProfileStringW with a null key deletes the whole section. The three names are
    // exactly the sections the tests below write.
    static void ClearSections() {
        const std::wstring file = nqx::files::DataFolder() + L"\\NQLConfig.ini";
        for (const wchar_t* section : {L"NQ00000000000001", L"NQ00000000000002", L"S"})
            ::WritePrivateProfileStringW(section, nullptr, nullptr, file.c_str());
    }
};

TEST_F(ConfigTest, WritesAndReadsPerTokenValues) {
    wchar_t out[1024];
    // A key that is absent is not an error: the read returns 0 and an empty string.
    EXPECT_EQ(ReadConfigFun(L"NQ00000000000001", L"IsAutoBackup", out, sizeof out), 0);
    EXPECT_STREQ(out, L"");
    ASSERT_EQ(WriteConfigFun(L"NQ00000000000001", L"IsAutoBackup", L"TRUE"), 0);
    ASSERT_EQ(WriteConfigFun(L"NQ00000000000002", L"IsAutoBackup", L"FALSE"), 0);
    ASSERT_EQ(WriteConfigFun(L"NQ00000000000001", L"Note", L"备份 7 天"), 0);
    // The return value counts characters without the terminator: "TRUE" gives 4, "FALSE" gives 5,
    // and the six-character note (two ideographs, a space, 7, a space and one ideograph) gives 6.
    EXPECT_EQ(ReadConfigFun(L"NQ00000000000001", L"IsAutoBackup", out, sizeof out), 4);
    EXPECT_STREQ(out, L"TRUE");
    EXPECT_EQ(ReadConfigFun(L"NQ00000000000002", L"IsAutoBackup", out, sizeof out), 5);
    EXPECT_STREQ(out, L"FALSE");
    EXPECT_EQ(ReadConfigFun(L"NQ00000000000001", L"Note", out, sizeof out), 6);
    EXPECT_STREQ(out, L"备份 7 天");
}

TEST_F(ConfigTest, SizeIsCountedInBytesAndNeverOverrun) {
    ASSERT_EQ(WriteConfigFun(L"S", L"K", L"12345"), 0);
    wchar_t out[8];
    std::fill(std::begin(out), std::end(out), L'#');
    // The size is given in bytes: 6 wchar_t is 12 bytes, just enough for "12345" plus its
    // terminator, so the read returns 5.
    EXPECT_EQ(ReadConfigFun(L"S", L"K", out, 6 * sizeof(wchar_t)), 5);
    EXPECT_STREQ(out, L"12345");
    std::fill(std::begin(out), std::end(out), L'#');
    // With 10 bytes only the five characters fit and the terminator does not, so the value is
    // refused. Only out[0] is set to an empty string, and out[1] still holding '#' shows nothing
    // else was written.
    EXPECT_EQ(ReadConfigFun(L"S", L"K", out, 5 * sizeof(wchar_t)), -1);  // no room for the terminator
    EXPECT_EQ(out[0], L'\0');
    EXPECT_EQ(out[1], L'#');
    // One byte is smaller than a single wchar_t, so even the terminator cannot be written and the
    // buffer is left untouched.
    EXPECT_EQ(ReadConfigFun(L"S", L"K", out, 1), -1);
    EXPECT_EQ(out[1], L'#');
}

TEST_F(ConfigTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    wchar_t out[64];
    // Brackets, '=', a leading ';' and a line break would each change the structure of the ini
    // file. Null and empty names are refused as well, both as section and as key, and reads apply
    // the same checks.
    const wchar_t* badNames[] = {nullptr, L"", L"a]b", L"a[b", L"a=b", L";a", L"a\nb"};
    for (const wchar_t* name : badNames) {
        EXPECT_EQ(WriteConfigFun(name, L"K", L"v"), -1);
        EXPECT_EQ(WriteConfigFun(L"S", name, L"v"), -1);
        EXPECT_EQ(ReadConfigFun(name, L"K", out, sizeof out), -1);
    }
    // A CR LF followed by a bracketed name would add a new section to the file, so the whole value
    // is refused.
    EXPECT_EQ(WriteConfigFun(L"S", L"K", L"line\r\n[Other]"), -1);
    EXPECT_EQ(WriteConfigFun(L"S", L"K", nullptr), -1);
    EXPECT_EQ(ReadConfigFun(L"S", L"K", nullptr, 64), -1);
}

using MachineCodeTest = TempFolder;

TEST_F(MachineCodeTest, CreatedOnceAndKept) {
    const std::wstring path = folder_ + L"\\_mcode_v2";
    unsigned char first[64] = {};
    unsigned char again[64] = {};
    // The first call creates the file and fills all 64 bytes with hex digits. No terminator is
    // written or needed, since the buffer is exactly 64 bytes.
    ASSERT_EQ(Init_mCode(path.c_str(), first, 64), 0);
    for (unsigned char c : first) EXPECT_TRUE(std::isxdigit(c)) << int(c);
    // A second call with the same path reads the stored code back instead of making a new one.
    ASSERT_EQ(Init_mCode(path.c_str(), again, 64), 0);
    EXPECT_EQ(std::memcmp(first, again, 64), 0);

    // Another installation gets another code.
    unsigned char other[64] = {};
    // A different file path produces a different code.
    ASSERT_EQ(Init_mCode((folder_ + L"\\_mcode_other").c_str(), other, 64), 0);
    EXPECT_NE(std::memcmp(first, other, 64), 0);

    // A damaged file is replaced.
    Write(L"_mcode_v2", "short");
    // The five-byte file is not a valid code, so a new one is generated and written; it differs
    // from the first.
    ASSERT_EQ(Init_mCode(path.c_str(), again, 64), 0);
    EXPECT_NE(std::memcmp(first, again, 64), 0);

    // A buffer one byte short of 64 is refused, as are a null path and a null buffer.
    EXPECT_EQ(Init_mCode(path.c_str(), again, 63), -1);
    EXPECT_EQ(Init_mCode(nullptr, again, 64), -1);
    EXPECT_EQ(Init_mCode(path.c_str(), nullptr, 64), -1);
}

TEST(Helpers, ExportsHandleNullAndSmallBuffers) {
    EXPECT_EQ(isValidPassword(nullptr), 0);
    EXPECT_EQ(isValidPhoneNumber(nullptr), 0);
    EXPECT_EQ(isValideMail(nullptr), 0);
    EXPECT_EQ(isValidResetCode(nullptr), 0);
    EXPECT_NE(isValidPassword(L"secret1"), 0);
    EXPECT_NE(isValidResetCode(L"12345678"), 0);
    // A null version compares lower than any real version and equal to another null.
    EXPECT_LT(CompareARMVersionW(nullptr, L"0.1"), 0);
    EXPECT_EQ(CompareARMVersionW(nullptr, nullptr), 0);
    EXPECT_GT(CompareARMVersionW(L"0.99.028", L"0.99.027"), 0);

    wchar_t out[20];
    // Sixteen characters become four groups of four joined by three spaces, which is 19 characters
    // plus the terminator, so 20 is the smallest size that fits.
    ASSERT_EQ(FormatSerialNo(L"1234567890ABCDEF", out, 20), 0);
    EXPECT_STREQ(out, L"1234 5678 90AB CDEF");
    // With 19 the call fails and leaves an empty string rather than a cut-off value.
    EXPECT_EQ(FormatSerialNo(L"1234567890ABCDEF", out, 19), -1);
    EXPECT_STREQ(out, L"");
    EXPECT_EQ(FormatSerialNo(nullptr, out, 20), -1);

    const unsigned char token[3] = {0x01, 0xAB, 0xFF};
    char hex[7];
    // Three bytes need six hex digits plus a terminator, so 6 is too small and 7 fits. The digits
    // come out in uppercase.
    EXPECT_EQ(local_bin_hexString(token, 3, hex, 6), TOKEN_STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(local_bin_hexString(token, 3, hex, 7), TOKEN_STATUS_OK);
    EXPECT_STREQ(hex, "01ABFF");
    unsigned char back[8];
    // length is both input and output: on entry it is the capacity (2, less than the 3 needed),
    // and on success it holds the number of bytes written (3).
    uint32_t length = 2;
    EXPECT_EQ(local_hexString_bin(hex, back, &length), TOKEN_STATUS_BUFFER_TOO_SMALL);
    length = sizeof back;
    ASSERT_EQ(local_hexString_bin(hex, back, &length), TOKEN_STATUS_OK);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(back, token, 3), 0);
    // An odd number of digits cannot form whole bytes and is refused as a bad argument.
    EXPECT_EQ(local_hexString_bin("01A", back, &length), TOKEN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(local_hexString_bin(nullptr, back, &length), TOKEN_STATUS_BAD_ARGUMENT);
    // A null pointer passed to the free function must not crash.
    FreeDLLMemory(nullptr);
}

}  // namespace
