// NQLComm's cloud calls through its exports against a real nqx-vcloud process (started by
// run-with-vcloud.sh), with a virtual token in this process where the call involves one, and
// against a hostile server of the test's own.
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "NQLComm.h"
#include "cloud/http_client.h"
#include "cloud/server_address.h"
#include "cloud_fixture.h"
#include "protocol/firmware_image.h"
#include "hostile_server.h"
#include "secret_scan.h"
#include "temp_folder.h"
#include "testsupport/virtual_tokens.h"
#include "text/code_page.h"

namespace nqlcomm {
namespace {

namespace book = nqx::vtoken::book;
using test::VirtualCloud;
// The message HTTP_GET posts progress with to the reply window; the download test reads the total
// from wParam and the received count from lParam.
constexpr UINT kProgress = WM_USER + 33;

// A machine code as the client keeps it: 64 characters, no terminator (the bytes after it are
// not part of it).
struct MachineCode {
    // No NUL follows the 64 fill characters, because "TRAILING" sits where a terminator would be,
    // so a callee has to stop at 64 on its own.
    explicit MachineCode(char fill) {
        std::memset(bytes, fill, 64);
        std::memcpy(bytes + 64, "TRAILING", 8);
    }
    char bytes[72];
    operator const char*() const { return bytes; }
};

// Widens byte by byte, which is exact only for ASCII; the addresses passed through it here are
// ASCII.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// A file name with a letter of the ANSI code page beyond ASCII.
std::wstring AnsiLetterName() {
    // Picks the first candidate that survives a round trip through the ANSI code page unchanged.
    // If none does, it falls back to an ASCII name, and the test then checks ASCII only.
    for (const wchar_t* name :
         {L"nqlcomm_\u63a8\u8350.xml", L"nqlcomm_\u00e9t\u00e9.xml", L"nqlcomm_\u0436.xml"}) {
        const std::string narrow = nqx::text::WideToAnsi(name);
        if (nqx::text::AnsiToWide(narrow) == name) return name;
    }
    return L"nqlcomm_list.xml";
}

// Each test starts pointed at the virtual cloud. Helpers send and fetch codes, register accounts,
// and attach a virtual token as an open device, which TearDown closes.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VirtualCloud::Available()) << "run through run-with-vcloud.sh";
        ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
    }
    void TearDown() override {
        // Closes only a device that AttachToken actually opened.
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
    }
    // Sends a code for purpose to a mobile number or e-mail address, waiting out the resend wait.
    std::string SendCode(const std::string& account, const char* purpose) {
        // An account without '@' is sent as a mobile number and one with '@' as an e-mail address;
        // the other argument stays empty.
        const bool mobile = account.find('@') == std::string::npos;
        uint32_t wait = 180;
        uint32_t c = NQLCOMM_CLOUD_WRONG_PASSWORD;
        // A resend inside the wait answers NQLCOMM_CLOUD_WRONG_PASSWORD (see the first test).
        // Retrying every 100 ms up to 40 times, about 4 s, outlasts the service's 2 s wait.
        for (int i = 0; i < 40 && c == NQLCOMM_CLOUD_WRONG_PASSWORD; ++i) {
            c = eCloud_sendCaptcha(mobile ? "" : account.c_str(), mobile ? account.c_str() : "", purpose,
                                   &wait);
            if (c == NQLCOMM_CLOUD_WRONG_PASSWORD) ::Sleep(100);
        }
        EXPECT_EQ(c, NQLCOMM_CLOUD_OK) << purpose;
        return VirtualCloud::LastCode(account, purpose);
    }
    void Register(const std::string& account, const char* password) {
        const std::string code = SendCode(account, "register");
        const bool mobile = account.find('@') == std::string::npos;
        ASSERT_EQ((mobile ? eCloud_mobileRegister : eCloud_emailRegister)(account.c_str(), code.c_str(),
                                                                          password, mcode_),
                  NQLCOMM_CLOUD_OK);
    }
    void AttachToken() {
        // Takes the last device listed, taken to be the token just added; its serial is what the
        // cloud calls below receive.
        attached_ = &tokens_.Add();
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        ASSERT_EQ(EnumVXDevices(&list, &count), 0);
        device_ = OpenVXDevice(list.devices[count - 1].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0,
                               nullptr, nullptr);
        ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
        char serial[32] = {};
        ASSERT_EQ(dev_getDeviceID(device_, serial, sizeof serial), TOKEN_STATUS_OK);
        serial_ = serial;
    }
    TOKEN_STATUS WaitForFinal() {
        TOKEN_STATUS status = TOKEN_STATUS_WAIT_KEY;
        // Polls every 2 ms while the token still waits for its key, up to 2000 polls. It returns
        // the first other status, or TOKEN_STATUS_WAIT_KEY if it never changed.
        for (int i = 0; i < 2000 && status == TOKEN_STATUS_WAIT_KEY; ++i) {
            status = dev_getResponse(device_, nullptr, 0, 0, 0);
            if (status == TOKEN_STATUS_WAIT_KEY) ::Sleep(2);
        }
        return status;
    }
    // A path inside this test's own temporary folder.
    std::wstring TempPath(const wchar_t* name) const { return temp_.wide() + L"\\" + name; }

    nqx::test::TempFolder temp_;
    // The code 'A' is this client's machine; tests build others, such as 'B', to act as a
    // different machine.
    MachineCode mcode_{'A'};
    nqx::vtoken::test::VirtualTokens tokens_;
    nqx::vtoken::test::AttachedToken* attached_ = nullptr;
    // Stays NQLCOMM_NO_DEVICE unless AttachToken opened a device.
    void* device_ = NQLCOMM_NO_DEVICE;
    std::string serial_;
};

TEST_F(CloudTest, SignUpLoginAndPasswordResetAnswerWhatTheCallersTellApart) {
    const std::string mobile = "13700000001", email = "user.one@example.com";
    EXPECT_EQ(eCloud_checkAccountExist(mobile.c_str()), NQLCOMM_CLOUD_NO_ACCOUNT);
    uint32_t wait = 180;
    // A reset code for an account that does not exist yet answers NO_ACCOUNT before any register
    // code is sent.
    EXPECT_EQ(eCloud_sendCaptcha("", mobile.c_str(), "reset", &wait), NQLCOMM_CLOUD_NO_ACCOUNT);
    ASSERT_EQ(eCloud_sendCaptcha("", mobile.c_str(), "register", &wait), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(wait, 2u);  // the service's resend wait replaces the caller's
    // A second request inside the 2 s wait answers WRONG_PASSWORD, which is the answer SendCode
    // retries on.
    EXPECT_EQ(eCloud_sendCaptcha("", mobile.c_str(), "register", &wait),
              NQLCOMM_CLOUD_WRONG_PASSWORD);  // too soon
    const std::string code = VirtualCloud::LastCode(mobile, "register");
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(eCloud_checkCaptcha(mobile.c_str(), "000000", "register"), NQLCOMM_CLOUD_WRONG_CODE);
    EXPECT_EQ(eCloud_checkCaptcha(mobile.c_str(), code.c_str(), "register"), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(eCloud_mobileRegister(mobile.c_str(), "000000", "secret1", mcode_), NQLCOMM_CLOUD_WRONG_CODE);
    EXPECT_EQ(eCloud_mobileRegister(mobile.c_str(), code.c_str(), "secret1", mcode_), NQLCOMM_CLOUD_OK);
    // Registering the same number again answers REGISTERED, even with the code that just
    // succeeded.
    EXPECT_EQ(eCloud_mobileRegister(mobile.c_str(), code.c_str(), "secret1", mcode_),
              NQLCOMM_CLOUD_REGISTERED);
    EXPECT_EQ(eCloud_checkAccountExist(mobile.c_str()), NQLCOMM_CLOUD_OK);
    ::Sleep(2100);
    // Once the 2 s wait has passed, asking for a register code for an existing account answers
    // REGISTERED instead of sending one.
    EXPECT_EQ(eCloud_sendCaptcha("", mobile.c_str(), "register", &wait), NQLCOMM_CLOUD_REGISTERED);
    Register(email, "secret2");

    // The account was registered by e-mail only, so the phone buffer comes back as an empty
    // string.
    char mail[128], phone[128];
    ASSERT_EQ(eCloud_getAccountInfo(email.c_str(), mcode_, mail, sizeof mail, phone, sizeof phone),
              NQLCOMM_CLOUD_OK);
    EXPECT_STREQ(mail, email.c_str());
    EXPECT_STREQ(phone, "");
    EXPECT_EQ(eCloud_getAccountInfo("13799999999", mcode_, mail, sizeof mail, phone, sizeof phone),
              NQLCOMM_CLOUD_NO_ACCOUNT);

    // Three wrong passwords: the picture captcha from then on.
    const MachineCode machine('B');
    // 99 is a count none of these calls produce, so each later check shows the call wrote count.
    uint32_t count = 99;
    EXPECT_EQ(eCloud_getErrorTimes("login", &count), NQLCOMM_CLOUD_OK);
    // Each failed login from machine 'B' raises the count by one: 1, 2, then 3.
    for (uint32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(eCloud_Login(mobile.c_str(), machine, "wrong!", "", &count), NQLCOMM_CLOUD_WRONG_PASSWORD);
        EXPECT_EQ(count, i);
    }
    EXPECT_EQ(eCloud_getErrorTimes("login", &count), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(count, 3u);
    // After three failures, even the right password without a picture captcha answers WRONG_CODE.
    EXPECT_EQ(eCloud_Login(mobile.c_str(), machine, "secret1", "", &count), NQLCOMM_CLOUD_WRONG_CODE);
    wchar_t path[260] = {};
    ASSERT_EQ(eCloud_genPicCaptcha(80, 30, "login", path, 260), NQLCOMM_CLOUD_OK);
    std::ifstream png(path, std::ios::binary);
    std::vector<unsigned char> header(24);
    ASSERT_TRUE(png.read(reinterpret_cast<char*>(header.data()), 24));
    EXPECT_EQ(std::memcmp(header.data(), "\x89PNG", 4), 0);
    // In a PNG, the IHDR width and height are big-endian 32-bit values at offsets 16 and 20, so
    // bytes 19 and 23 hold the low bytes, 80 and 30.
    EXPECT_EQ(header[19], 80);  // IHDR width and height
    EXPECT_EQ(header[23], 30);
    // A purpose that holds path characters is refused; a 5-character buffer cannot hold the
    // picture's path.
    EXPECT_EQ(eCloud_genPicCaptcha(80, 30, "..\\evil", path, 260), NQLCOMM_CLOUD_BAD_REQUEST);
    EXPECT_EQ(eCloud_genPicCaptcha(80, 30, "login", path, 5), NQLCOMM_CLOUD_BUFFER_TOO_SMALL);

    // A new password through a reset code.
    const std::string reset = SendCode(mobile, "reset");
    EXPECT_EQ(eCloud_resetPassword(mobile.c_str(), "000000", "newpass9", mcode_), NQLCOMM_CLOUD_WRONG_CODE);
    EXPECT_EQ(eCloud_resetPassword(mobile.c_str(), reset.c_str(), "newpass9", mcode_), NQLCOMM_CLOUD_OK);
    // The old password now fails and the new one logs in, with count reported as 0.
    EXPECT_EQ(eCloud_Login(mobile.c_str(), mcode_, "secret1", "", &count), NQLCOMM_CLOUD_WRONG_PASSWORD);
    EXPECT_EQ(eCloud_Login(mobile.c_str(), mcode_, "newpass9", "", &count), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(CloudTest, TokenBoundThroughTheCloudTakesTheDataIssuedForIt) {
    AttachToken();
    const std::string account = "13700000002", other = "13700000003";
    Register(account, "secret1");
    Register(other, "secret3");
    EXPECT_EQ(eCloud_checkBindStatus(serial_.c_str()), NQLCOMM_CLOUD_NO_BINDING);
    // Before any binding, writing the user key answers the cloud's NO_BINDING code.
    EXPECT_EQ(DeviceWriteUserkey(device_), NQLCOMM_CLOUD_NO_BINDING);

    uint32_t count = 0;
    const std::string bind = SendCode(account, "bind");
    // A wrong code counts one failure (count 1). The right code with a wrong password answers
    // REFUSED. The right pair binds and brings count back to 0.
    EXPECT_EQ(
        eCloud_bindDevice(device_, serial_.c_str(), account.c_str(), "000000", "secret1", mcode_, "", &count),
        NQLCOMM_CLOUD_WRONG_CODE);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(eCloud_bindDevice(device_, serial_.c_str(), account.c_str(), bind.c_str(), "wrong!", mcode_, "",
                                &count),
              NQLCOMM_CLOUD_REFUSED);
    ASSERT_EQ(eCloud_bindDevice(device_, serial_.c_str(), account.c_str(), bind.c_str(), "secret1", mcode_,
                                "", &count),
              NQLCOMM_CLOUD_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(eCloud_checkBindStatus(serial_.c_str()), NQLCOMM_CLOUD_OK);
    const std::string otherBind = SendCode(other, "bind");
    // A token bound to one account answers BOUND_ELSEWHERE when another account tries to bind it.
    EXPECT_EQ(eCloud_bindDevice(device_, serial_.c_str(), other.c_str(), otherBind.c_str(), "secret3", mcode_,
                                "", &count),
              NQLCOMM_CLOUD_BOUND_ELSEWHERE);

    // User key, activation and clock reset: the token takes what the cloud sealed for it.
    std::vector<unsigned char> data(1024);
    // 512 offers half the buffer; the key is then activated with 512 bytes, whatever length came
    // back.
    uint32_t length = 512;
    ASSERT_EQ(eCloud_getUserKey(serial_.c_str(), data.data(), &length), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(dev_Activate(device_, data.data(), 512), TOKEN_STATUS_OK);
    EXPECT_EQ(DeviceWriteUserkey(device_), TOKEN_STATUS_OK);
    length = 1024;
    ASSERT_EQ(eCloud_getActiveDevData(serial_.c_str(), data.data(), &length), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(dev_Activate(device_, data.data(), length), TOKEN_STATUS_OK);
    char resetCode[16] = {};
    ASSERT_EQ(dev_GetResetCode(device_, resetCode, sizeof resetCode), TOKEN_STATUS_OK);
    std::vector<unsigned char> clock(128);
    length = 0;  // as the clock-reset flow passes it
    ASSERT_EQ(eCloud_resetTime(serial_.c_str(), resetCode, mcode_, clock.data(), &length), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(dev_Activate(device_, clock.data(), length), TOKEN_STATUS_OK);
    length = 1024;
    // An unknown serial answers NO_BINDING, and a length of 8 is too small for the key, which
    // answers BUFFER_TOO_SMALL.
    EXPECT_EQ(eCloud_getUserKey("NQ9999999999999X", data.data(), &length), NQLCOMM_CLOUD_NO_BINDING);
    length = 8;
    EXPECT_EQ(eCloud_getUserKey(serial_.c_str(), data.data(), &length), NQLCOMM_CLOUD_BUFFER_TOO_SMALL);

    // 64 bytes leave room for the token; length goes in as the capacity and comes back as the
    // size.
    unsigned char token[64];
    length = sizeof token;
    EXPECT_EQ(eCloud_get_bToken(serial_.c_str(), account.c_str(), "secret1", "", mcode_, 0, token, &length),
              NQLCOMM_CLOUD_OK);
    EXPECT_EQ(length, 40u);  // kept as 80 hexadecimal characters
    // A wrong password answers AUTH_FAILED here, not WRONG_PASSWORD as at login; the other account
    // answers BOUND_ELSEWHERE.
    EXPECT_EQ(eCloud_get_bToken(serial_.c_str(), account.c_str(), "wrong!", "", mcode_, 0, token, &length),
              NQLCOMM_CLOUD_AUTH_FAILED);
    EXPECT_EQ(eCloud_get_bToken(serial_.c_str(), other.c_str(), "secret3", "", mcode_, 0, token, &length),
              NQLCOMM_CLOUD_BOUND_ELSEWHERE);

    // Unlock: the account's code opens the emergency code for the token's challenge.
    std::string unlock = SendCode(account, "unlock");
    // The unlock check needs the code sent to the bound account: a wrong code answers WRONG_CODE,
    // and the right code under the other account answers AUTH_FAILED.
    EXPECT_EQ(eCloud_shieldAuth(serial_.c_str(), account.c_str(), "000000", "", "unlock", &count),
              NQLCOMM_CLOUD_WRONG_CODE);
    EXPECT_EQ(eCloud_shieldAuth(serial_.c_str(), other.c_str(), unlock.c_str(), "", "unlock", &count),
              NQLCOMM_CLOUD_AUTH_FAILED);
    EXPECT_EQ(eCloud_shieldAuth(serial_.c_str(), account.c_str(), unlock.c_str(), "", "unlock", &count),
              NQLCOMM_CLOUD_OK);
    char emergency[9] = {};
    // A 7-digit challenge answers AUTH_FAILED. 8 digits yield an 8-character code, and emergency's
    // 9 bytes hold it and its terminator.
    EXPECT_EQ(
        eCloud_genEmCode(serial_.c_str(), account.c_str(), unlock.c_str(), "1234567", mcode_, emergency, 9),
        NQLCOMM_CLOUD_AUTH_FAILED);
    ASSERT_EQ(
        eCloud_genEmCode(serial_.c_str(), account.c_str(), unlock.c_str(), "12345678", mcode_, emergency, 9),
        NQLCOMM_CLOUD_OK);
    EXPECT_EQ(std::strlen(emergency), 8u);
    EXPECT_EQ(
        eCloud_genEmCode(serial_.c_str(), account.c_str(), unlock.c_str(), "12345678", mcode_, emergency, 9),
        NQLCOMM_CLOUD_WRONG_CODE);  // used up

    // Factory reset with a fresh code: the token resets after the key press.
    unlock = SendCode(account, "unlock");
    length = 1024;
    // The same unlock code succeeds after both refusals below, so a wrong password or a wrong
    // account does not use it up.
    EXPECT_EQ(eCloud_resetFactory(serial_.c_str(), account.c_str(), "wrong!", unlock.c_str(), mcode_, "",
                                  data.data(), &length, &count),
              NQLCOMM_CLOUD_WRONG_PASSWORD);
    EXPECT_EQ(eCloud_resetFactory(serial_.c_str(), other.c_str(), "secret3", unlock.c_str(), mcode_, "",
                                  data.data(), &length, &count),
              NQLCOMM_CLOUD_NOT_BOUND_TO_ACCOUNT);
    ASSERT_EQ(eCloud_resetFactory(serial_.c_str(), account.c_str(), "secret1", unlock.c_str(), mcode_, "",
                                  data.data(), &length, &count),
              NQLCOMM_CLOUD_OK);
    // The virtual token confirms its key press by itself, so an activation that waits for the key
    // can finish with no one present.
    attached_->token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    const TOKEN_STATUS started = dev_Activate(device_, data.data(), length);
    // The reset may finish at once or wait for the key; std::hex prints a failing status in
    // hexadecimal.
    ASSERT_TRUE(started == TOKEN_STATUS_WAIT_KEY || started == TOKEN_STATUS_OK) << std::hex << started;
    if (started == TOKEN_STATUS_WAIT_KEY) {
        EXPECT_EQ(WaitForFinal(), TOKEN_STATUS_OK);
    }
    length = 1024;
    EXPECT_EQ(eCloud_getUserKey(serial_.c_str(), data.data(), &length), NQLCOMM_CLOUD_OK);  // issued anew
}

TEST_F(CloudTest, ReleasesDownloadWithProgressAndUploadsAreTaken) {
    tagNEWVERSIONINFO info;
    ASSERT_EQ(eCloud_GetClientList(mcode_, "1.6.0.261", &info), NQLCOMM_CLOUD_OK);
    EXPECT_STREQ(info.szVersion, "1.6.1.0");
    // A message-only window (HWND_MESSAGE) collects the progress posts without ever being shown.
    HWND reply = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    unsigned char* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(HTTP_GET(Wide(info.szUrl).c_str(), &data, &length, reply, kProgress), NQLCOMM_CLOUD_OK);
    // The installer is 4 MiB, 4194304 bytes, and starts with "MZ".
    EXPECT_EQ(length, 4u * 1024 * 1024);
    EXPECT_EQ(std::memcmp(data, "MZ", 2), 0);
    FreeDLLMemory(data);
    MSG msg;
    WPARAM total = 0;
    LPARAM received = -1;
    int posts = 0;
    // Drains every progress post. There must be more than two, and the last must show the total
    // and the received count both equal to the length.
    while (::PeekMessageW(&msg, reply, kProgress, kProgress, PM_REMOVE)) {
        total = msg.wParam, received = msg.lParam;
        ++posts;
    }
    EXPECT_GT(posts, 2);
    EXPECT_EQ(total, WPARAM(length));
    EXPECT_EQ(received, LPARAM(length));
    ::DestroyWindow(reply);

    tagFIRMWARELIST* list = nullptr;
    uint32_t count = 0;
    // Asked with firmware 1.02.003, the list holds one newer image, 1.02.010, which
    // CompareARMVersionW ranks above the current one.
    ASSERT_EQ(eCloud_GetFirmwareList(mcode_, "Q9-7740", "1.02.003", &list, &count), NQLCOMM_CLOUD_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(list->szVersion, L"1.02.010");
    EXPECT_GT(CompareARMVersionW(list->szVersion, L"1.02.003"), 0);
    ASSERT_EQ(HTTP_GET(list->szUrl, &data, &length, nullptr, 0), NQLCOMM_CLOUD_OK);
    // The downloaded image must pass CheckFirmwareImage under the maker key derived from this
    // fixed 32-byte seed.
    nqx::proto::MakerSigningSeed seed;
    std::memcpy(seed.data(), "NQX emulator firmware signing 01", 32);
    nqx::proto::FirmwareImage image;
    EXPECT_EQ(nqx::proto::CheckFirmwareImage(nqx::proto::MakerKeyOf(seed), 2, {data, length}, &image),
              nqx::proto::FirmwareCheck::kOk);
    FreeDLLMemory(data);
    FreeDLLMemory(list);

    // Three actions, each a pair of numbers; a null list with a count of 3 is refused as
    // BAD_REQUEST.
    const tagACTIONLIST actions[3] = {{301, 1800000000}, {304, 1800000005}, {309, 1800000009}};
    EXPECT_EQ(eCloud_HeartBeat(mcode_, "1.6.0.261", actions, 3), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(eCloud_HeartBeat(mcode_, "1.6.0.261", nullptr, 3), NQLCOMM_CLOUD_BAD_REQUEST);
    // The feedback carries a blank text and a system name with bytes beyond ASCII, and it still
    // succeeds.
    EXPECT_EQ(
        eCloud_userFeedback("NQ00000000000001", "1.6.0.261", "1.02.003", " ", "https://mail.example.com/",
                            "11.0", "Windows", "Windows 10 \xe4\xb8\xad\xe6\x96\x87"),
        NQLCOMM_CLOUD_OK);

    char address[NQLCOMM_SITE_ADDRESS_SIZE] = {};
    int32_t version = 0;
    // Asking with list version 12 returns version 13 and the address of that list.
    ASSERT_EQ(eCloud_getSysRecommandServerPath("1.6.0.261", "12", address, &version), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(version, 13);
    // The target is ANSI text, as the recommended-list refresh passes it: a name with a letter
    // beyond ASCII arrives under that name.
    const std::wstring target = TempPath(AnsiLetterName().c_str());
    // The target reaches eCloud_downloadFile as ANSI text; the round-trip assertion shows that no
    // letter was lost in the conversion.
    const std::string narrowTarget = nqx::text::WideToAnsi(target);
    ASSERT_EQ(nqx::text::AnsiToWide(narrowTarget), target);
    // Removed first, so the later read sees this download's file and not a leftover.
    std::filesystem::remove(target);
    ASSERT_EQ(eCloud_downloadFile(address, narrowTarget.c_str()), NQLCOMM_CLOUD_OK);
    std::ifstream in{std::filesystem::path(target)};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("version=\"13\""), std::string::npos);
    in.close();
    std::filesystem::remove(target);
    // An empty address, an empty target and a null target are each refused, and none of them
    // leaves a file at the target.
    EXPECT_EQ(eCloud_downloadFile("", narrowTarget.c_str()), NQLCOMM_CLOUD_BAD_REQUEST);
    EXPECT_EQ(eCloud_downloadFile(address, ""), NQLCOMM_CLOUD_BAD_REQUEST);
    EXPECT_EQ(eCloud_downloadFile(address, nullptr), NQLCOMM_CLOUD_BAD_REQUEST);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CloudTest, ServerAddressesOutsideTheRuleAreRefused) {
    for (const char* address : {"http://cloud.example.com", "http://127.0.0.2:80", "ftp://127.0.0.1", "",
                                "http://user@127.0.0.1", "127.0.0.1"}) {
        EXPECT_EQ(HTTP_Set_Server(address), -1) << address;
        // Nothing is sent anywhere once an address was refused.
        EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_NO_CONNECTION) << address;
    }
    EXPECT_EQ(HTTP_Set_Server(nullptr), -1);
    unsigned char* data = nullptr;
    uint32_t length = 0;
    // Downloads follow the same rule: plain http to another host is refused as BAD_REQUEST, and
    // data stays null.
    EXPECT_EQ(HTTP_GET(L"http://example.com/files/x", &data, &length, nullptr, 0), NQLCOMM_CLOUD_BAD_REQUEST);
    EXPECT_EQ(data, nullptr);
    // https is accepted even to a remote host; the next test's SetUp points back at the virtual
    // cloud.
    EXPECT_EQ(HTTP_Set_Server("https://cloud.example.com"), 0);
}

TEST_F(CloudTest, OfflineForcedFailuresAndCancelEndCallsWithNoConnection) {
    // A forced failure, going offline, coming back online and an unused port each map to the
    // library's own answer, and a call after "online" works again.
    VirtualCloud::Control("fail NEXT 23");
    uint32_t count = 0;
    EXPECT_EQ(eCloud_Login("13700000001", mcode_, "x", "", &count), NQLCOMM_CLOUD_LOCKED);
    VirtualCloud::Control("offline");
    EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_NO_CONNECTION);
    VirtualCloud::Control("online");
    EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_NO_ACCOUNT);
    ASSERT_EQ(HTTP_Set_Server("http://127.0.0.1:1"), 0);  // nothing listens there
    EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_NO_CONNECTION);
    ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);

    // A call blocked on a slow service ends as soon as another thread cancels.
    VirtualCloud::Control("slow 5000");
    uint32_t answer = 0;
    // The call runs on its own thread so that this one can cancel it; 300 ms lets it reach the
    // slowed request first.
    std::thread call([&] { answer = eCloud_checkAccountExist("13700000009"); });
    ::Sleep(300);
    auto cancelled = std::chrono::steady_clock::now();
    HTTP_Cancel();
    call.join();
    // A cancelled call reports NO_CONNECTION. It must return within a second of the cancel, well
    // under the 5 s delay.
    EXPECT_EQ(answer, NQLCOMM_CLOUD_NO_CONNECTION);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));

    // A cancelled download leaves no file, neither the target nor a partial one.
    char address[NQLCOMM_SITE_ADDRESS_SIZE] = {};
    int32_t version = 0;
    // The list address is fetched with no delay; the 3 s delay is then set for the download alone.
    VirtualCloud::Control("slow 0");
    ASSERT_EQ(eCloud_getSysRecommandServerPath("1.6.0.261", "1", address, &version), NQLCOMM_CLOUD_OK);
    const std::wstring folder = TempPath(L"nqlcomm_cancel");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    VirtualCloud::Control("slow 3000");
    const std::string list = nqx::text::WideToAnsi(folder + L"\\list.xml");
    std::thread download([&] { answer = eCloud_downloadFile(address, list.c_str()); });
    ::Sleep(300);
    cancelled = std::chrono::steady_clock::now();
    HTTP_Cancel();
    download.join();
    EXPECT_EQ(answer, NQLCOMM_CLOUD_NO_CONNECTION);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    // The folder must be empty after the cancel, so neither list.xml nor its temporary part is
    // left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
    VirtualCloud::Control("slow 0");
    EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_NO_ACCOUNT);  // later calls run again
}

// A request's state lives until both its call returned and its handle reported closing, then
// serves the client's next request. Calls after normal and refused ones answer as the first did,
// also on clients dropped as soon as their call returned (their handles report closing to a
// client that is gone).
TEST_F(CloudTest, RequestStatesOutliveTheirCallsAndClients) {
    // Drives HttpClient directly under the cloud's account path, bypassing the exported functions.
    const auto to = cloud::ParseServerAddress(VirtualCloud::Server() + "/api/account/exists");
    ASSERT_TRUE(to);
    const std::string body = R"({"account":"13700000009"})";
    std::string first;
    // The first answer comes from a client destroyed at the end of the statement, and it becomes
    // the reference every later answer must equal.
    ASSERT_EQ(cloud::HttpClient().PostJson(*to, body, 4096, &first), cloud::HttpResult::kOk);
    ASSERT_NE(first.find("\"code\""), std::string::npos) << first;
    cloud::HttpClient kept;
    // Each of 40 rounds alternates a fresh client, dropped right after its call, with the kept
    // one, so the kept one's requests follow states left by both.
    for (int i = 0; i < 40; ++i) {
        std::string answer;
        EXPECT_EQ(cloud::HttpClient().PostJson(*to, body, 4096, &answer), cloud::HttpResult::kOk);
        EXPECT_EQ(answer, first);
        EXPECT_EQ(kept.PostJson(*to, body, 4096, &answer), cloud::HttpResult::kOk);
        EXPECT_EQ(answer, first);
        // A 4-byte bound is below the answer's size, so the call reports kTooLarge; the next
        // round's calls must still answer in full.
        EXPECT_EQ(kept.PostJson(*to, body, 4, &answer), cloud::HttpResult::kTooLarge);
    }
}

TEST_F(CloudTest, HostileAnswersGiveTheLibrarysErrorAndNeverMore) {
    test::HostileServer hostile;
    // The test's own server answers every call below, one raw response at a time.
    ASSERT_EQ(HTTP_Set_Server(hostile.Address().c_str()), 0);
    using H = test::HostileServer;
    // raw is the exact bytes sent back, head included; expected is what eCloud_Login must return
    // for them.
    struct Case {
        const char* what;
        std::string raw;
        uint32_t expected;
    } cases[] = {
        {"well-formed", H::Http(R"({"code":19,"errorCount":2})"), NQLCOMM_CLOUD_WRONG_PASSWORD},
        {"malformed JSON", H::Http(R"({"code":0)"), NQLCOMM_CLOUD_BAD_ANSWER},
        {"code as text", H::Http(R"({"code":"0"})"), NQLCOMM_CLOUD_BAD_ANSWER},
        {"negative count", H::Http(R"({"code":0,"errorCount":-5})"), NQLCOMM_CLOUD_BAD_ANSWER},
        {"not an object", H::Http(R"([0])"), NQLCOMM_CLOUD_BAD_ANSWER},
        {"oversized", H::Http(std::string(300 * 1024, ' ') + "{\"code\":0}"), NQLCOMM_CLOUD_BAD_ANSWER},
        {"announced too large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n{}",
         NQLCOMM_CLOUD_BAD_ANSWER},
        {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":0}",
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"redirect elsewhere",
         "HTTP/1.1 302 Found\r\nLocation: http://example.com/\r\nContent-Length: 0\r\n\r\n",
         NQLCOMM_CLOUD_BAD_REQUEST},
        {"not HTTP", "garbage\r\n\r\n", NQLCOMM_CLOUD_NO_CONNECTION},
        {"nothing", "", NQLCOMM_CLOUD_NO_CONNECTION},
        // A body is whole only when its length says so.
        {"no length, ended by the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"code\":0}",
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"chunked, cut before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n{\"code\":0}\r\n",
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"chunked, cut inside a chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"code\":0}",
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n{\"code\":0}",
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"a success", H::Http(R"({"code":0,"errorCount":0})"), NQLCOMM_CLOUD_OK},
    };
    // Every case runs the same login. Malformed or mistyped JSON and answers beyond the bound give
    // BAD_ANSWER. Bodies that end short of their head's promise give NO_CONNECTION. A redirect to
    // another host gives BAD_REQUEST.
    for (const auto& c : cases) {
        hostile.Answer(c.raw);
        uint32_t count = 77;
        EXPECT_EQ(eCloud_Login("13700000001", mcode_, "secret1", "", &count), c.expected) << c.what;
    }
    // A data field of "zz" is not taken as a key, and the call answers BAD_ANSWER.
    hostile.Answer(H::Http(R"({"code":0,"data":"zz"})"));
    unsigned char data[64];
    uint32_t length = sizeof data;
    EXPECT_EQ(eCloud_getUserKey("NQ00000000000001", data, &length), NQLCOMM_CLOUD_BAD_ANSWER);
    // A 100-character e-mail cannot fit in mail[16], so the call answers BUFFER_TOO_SMALL.
    hostile.Answer(H::Http(R"({"code":0,"email":")" + std::string(100, 'e') + R"(","mobile":""})"));
    char mail[16], phone[16];
    EXPECT_EQ(eCloud_getAccountInfo("13700000001", mcode_, mail, sizeof mail, phone, sizeof phone),
              NQLCOMM_CLOUD_BUFFER_TOO_SMALL);

    // A success answer without the fields a success gives is no success.
    struct Missing {
        const char* what;
        std::function<uint32_t()> call;
    } missing[] = {
        {"emergency code",
         [&] {
             char code[9] = "x";
             return eCloud_genEmCode("NQ00000000000001", "13700000001", "123456", "12345678", mcode_, code,
                                     sizeof code);
         }},
        {"client list",
         [&] {
             tagNEWVERSIONINFO info;
             return eCloud_GetClientList(mcode_, "1.6.0.261", &info);
         }},
        {"firmware list",
         [&] {
             tagFIRMWARELIST* list = nullptr;
             uint32_t count = 0;
             const uint32_t c = eCloud_GetFirmwareList(mcode_, "Q9-7740", "1.02.003", &list, &count);
             if (list) FreeDLLMemory(list);
             return c;
         }},
        {"recommended list",
         [&] {
             char address[NQLCOMM_SITE_ADDRESS_SIZE] = {};
             int32_t version = 0;
             return eCloud_getSysRecommandServerPath("1.6.0.261", "12", address, &version);
         }},
        {"account info",
         [&] {
             char mail[128], phone[128];
             return eCloud_getAccountInfo("13700000001", mcode_, mail, sizeof mail, phone, sizeof phone);
         }},
        {"user key",
         [&] {
             unsigned char key[64];
             uint32_t size = sizeof key;
             return eCloud_getUserKey("NQ00000000000001", key, &size);
         }},
    };
    // Each call is tried once with a bare code 0 and once with its fields present but empty; both
    // must answer BAD_ANSWER.
    for (const auto& m : missing) {
        for (const char* body :
             {R"({"code":0})", R"({"code":0,"emergencyCode":"","version":"","url":"","data":""})"}) {
            hostile.Answer(H::Http(body));
            EXPECT_EQ(m.call(), NQLCOMM_CLOUD_BAD_ANSWER) << m.what << " " << body;
        }
    }

    // A file announced with a digest must arrive as announced.
    const std::string url = hostile.Address() + "/files/setup.exe";
    // The client list announces the file with a digest of 64 '0' characters. The download then
    // serves other bytes, so it answers BAD_ANSWER and body stays null.
    hostile.Answer(H::Http(R"({"code":0,"version":"9.9.9.9","url":")" + url + R"(","sha256":")" +
                           std::string(64, '0') + "\"}"));
    tagNEWVERSIONINFO info;
    ASSERT_EQ(eCloud_GetClientList(mcode_, "1.6.0.261", &info), NQLCOMM_CLOUD_OK);
    hostile.Answer(H::Http("MZ something else"));
    unsigned char* body = nullptr;
    EXPECT_EQ(HTTP_GET(Wide(url).c_str(), &body, &length, nullptr, 0), NQLCOMM_CLOUD_BAD_ANSWER);
    EXPECT_EQ(body, nullptr);
}

TEST_F(CloudTest, DownloadsCutShortFailAndLeaveTheTargetAsItWas) {
    using H = test::HostileServer;
    // 5000 bytes of 'b'. Chunk sizes are hexadecimal: 1388 is 5000, the whole body, whose final
    // zero-size chunk never comes, and 2710 is 10000, more than is sent.
    const std::string body(5000, 'b');
    struct Case {
        const char* what;
        std::string raw;
    } cases[] = {
        {"no length, ended by the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
        {"chunked, cut before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + body + "\r\n"},
        {"chunked, cut inside a chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2710\r\n" + body},
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + body},
    };
    // An ASCII name, so the ANSI conversion leaves it unchanged.
    const std::wstring target = TempPath(L"nqlcomm_cut_download.xml");
    const std::string narrowTarget = nqx::text::WideToAnsi(target);
    for (const auto& c : cases) {
        test::HostileServer hostile;
        ASSERT_EQ(HTTP_Set_Server(hostile.Address().c_str()), 0);
        hostile.Answer(c.raw);
        const std::string url = hostile.Address() + "/files/list.xml";
        unsigned char* data = nullptr;
        uint32_t length = 0;
        // HTTP_GET of each cut answer fails as NO_CONNECTION and hands back no buffer.
        EXPECT_EQ(HTTP_GET(Wide(url).c_str(), &data, &length, nullptr, 0), NQLCOMM_CLOUD_NO_CONNECTION)
            << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
        { std::ofstream(std::filesystem::path(target), std::ios::binary) << "old list"; }
        // The target holds "old list" before the download, and a cut download must leave exactly
        // that.
        EXPECT_EQ(eCloud_downloadFile(url.c_str(), narrowTarget.c_str()), NQLCOMM_CLOUD_NO_CONNECTION)
            << c.what;
        std::ifstream in{std::filesystem::path(target), std::ios::binary};
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "old list") << c.what;
    }
    std::filesystem::remove(target);
    // The same answer with its length arrives whole.
    test::HostileServer hostile;
    ASSERT_EQ(HTTP_Set_Server(hostile.Address().c_str()), 0);
    hostile.Answer(H::Http(body));
    unsigned char* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(HTTP_GET(Wide(hostile.Address() + "/files/list.xml").c_str(), &data, &length, nullptr, 0),
              NQLCOMM_CLOUD_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), body);
    FreeDLLMemory(data);
}

TEST_F(CloudTest, CancelIsPromptWhenTheServiceStallsMidAnswer) {
    using Clock = std::chrono::steady_clock;
    // Three stall points, mid-body, after the head and mid-head, each tried both as a download and
    // as a JSON call.
    struct Case {
        const char* what;
        std::string raw;
    } cases[] = {
        {"head and part of the body",
         "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x')},
        {"head only", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"},
        {"part of the head", "HTTP/1.1 200 OK\r\nContent-Len"},
    };
    for (const auto& c : cases) {
        for (const bool download : {true, false}) {
            test::HostileServer hostile;
            ASSERT_EQ(HTTP_Set_Server(hostile.Address().c_str()), 0);
            hostile.Stall(c.raw);
            uint32_t answer = 0;
            std::thread call([&] {
                if (download) {
                    unsigned char* data = nullptr;
                    uint32_t length = 0;
                    answer = HTTP_GET(Wide(hostile.Address() + "/files/x.bin").c_str(), &data, &length,
                                      nullptr, 0);
                } else {
                    answer = eCloud_checkAccountExist("13700000009");
                }
            });
            ::Sleep(500);
            // Two bounds: HTTP_Cancel itself returns within 200 ms, and the stalled call ends
            // within a second of the cancel.
            const auto cancelled = Clock::now();
            HTTP_Cancel();
            const auto cancelReturned = Clock::now();
            call.join();
            EXPECT_LT(cancelReturned - cancelled, std::chrono::milliseconds(200)) << c.what << download;
            EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(1)) << c.what << download;
            EXPECT_EQ(answer, NQLCOMM_CLOUD_NO_CONNECTION) << c.what << download;
        }
    }
    // Pointing back at the virtual cloud shows calls run normally again after the cancels.
    ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
    EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_NO_ACCOUNT);  // later calls run again
}

// A call that fails keeps its secrets no longer than one that is answered: once it returned, no
// piece of the account password or the check code is left in the process, whether nothing listened
// at the address, the call was cancelled while the service held it after reading the request, or
// the service refused it.
TEST_F(CloudTest, CallsLeaveNoPieceOfTheirSecretsWhicheverWayTheyEnd) {
    static constexpr char kPassword[] = "Vq7#Lm2$Xk9!Zw4";
    static constexpr char kCode[] = "730194";
    nqx::test::SecretScan scan;
    // Only runs of the code's digits already present before any call are dropped; the password is
    // added afterwards, so none of its pieces is excused.
    scan.Add("code", kCode);
    scan.DropRunsPresent();  // digits that stand elsewhere by chance prove nothing (none left: it fails)
    scan.Add("password", kPassword);
    const MachineCode mcode('M');
    // Every road makes the same factory-reset call, which carries both the password and the code.
    auto reset = [&] {
        unsigned char data[1024] = {};
        uint32_t length = sizeof data, count = 0;
        return eCloud_resetFactory("NQ16000000000999", "13700000999", kPassword, kCode, mcode, "", data,
                                   &length, &count);
    };
    struct Case {
        const char* road;
        std::function<uint32_t()> run;
        uint32_t answer;
    } const cases[] = {
        {"nothing listens",
         [&] {
             // Nothing listens on port 1, so the connection fails before any answer.
             EXPECT_EQ(HTTP_Set_Server("http://127.0.0.1:1"), 0);
             return reset();
         },
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"cancelled while the service holds it",
         [&] {
             test::HostileServer hostile;
             // The call is cancelled only after the server holds one request, so the secrets were
             // sent before the cancel.
             hostile.Stall("");
             EXPECT_EQ(HTTP_Set_Server(hostile.Address().c_str()), 0);
             uint32_t answer = 0;
             std::thread call([&] { answer = reset(); });
             EXPECT_TRUE(hostile.WaitForStalled(1, 10000));
             HTTP_Cancel();
             call.join();
             return answer;
         },
         NQLCOMM_CLOUD_NO_CONNECTION},
        {"refused",
         [&] {
             // The virtual cloud refuses this reset with WRONG_PASSWORD.
             EXPECT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
             return reset();
         },
         NQLCOMM_CLOUD_WRONG_PASSWORD},
    };
    // The scan runs after each road, so secrets left by one case show up before the next case
    // runs.
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.answer) << c.road;
        const std::vector<std::string> found = scan.Found();
        EXPECT_TRUE(found.empty()) << c.road << ": " << ::testing::PrintToString(found);
    }
    // Leaves the server set to the virtual cloud after the last road.
    ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
}

}  // namespace
}  // namespace nqlcomm
