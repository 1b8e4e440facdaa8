// The cloud account and token calls: accounts, check codes, picture captchas, binding, and the
// data the service issues for a token.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "NQLComm.h"
#include "cloud_call.h"
#include "core/text_helpers.h"
#include "guard.h"
#include "user_key_source.h"
#include "files/file_io.h"

using namespace nqlcomm;
using cloud::Answer;
using cloud::Op;
using Json = nlohmann::json;
namespace rc = cloud::code;

// The public return codes must equal the client's own, since the exports return the client's code
// unchanged.
static_assert(NQLCOMM_CLOUD_NO_CONNECTION == rc::kNoConnection &&
              NQLCOMM_CLOUD_WRONG_CODE == rc::kWrongCode && NQLCOMM_CLOUD_NO_BINDING == rc::kNoBinding &&
              NQLCOMM_CLOUD_AUTH_FAILED == rc::kAuthFailed && NQLCOMM_CLOUD_BAD_ANSWER == rc::kBadAnswer &&
              NQLCOMM_CLOUD_FILE_FAILED == rc::kFileFailed &&
              NQLCOMM_CLOUD_BUFFER_TOO_SMALL == rc::kBufferTooSmall &&
              NQLCOMM_CLOUD_REGISTERED == rc::kRegistered);
static_assert(kCloudUnreachable == rc::kNoConnection);

namespace {

// The size every caller's clock-reset buffer has; a length of 0 on entry stands for it.
constexpr uint32_t kDefaultDataBuffer = 128;

// Writes the count only when the caller gave somewhere to put it and the answer carries one. A
// failure without that field therefore leaves the caller's value as it was.
void CountOut(const Answer& a, uint32_t* count) {
    if (count && a.fields.contains("errorCount"))
        *count = uint32_t(cloud::NumberField(a.fields, "errorCount"));
}

// Issued token data into the caller's buffer.
uint32_t DataOut(uint32_t c, const Answer& a, unsigned char* data, uint32_t* length) {
    // A failed call returns its code without touching the buffer. A zero *length on entry is read
    // as the 128-byte default.
    if (c != rc::kOk) return c;
    if (*length == 0) *length = kDefaultDataBuffer;
    return BytesOut(cloud::TextField(a.fields, "data"), data, length);
}

}  // namespace

// Answers with the call's code alone; no field of the answer is read.
NQLCOMM_API uint32_t eCloud_checkBindStatus(const char* serial) {
    return Cloud([&] {
        Answer a;
        return CloudCall(Op::kBindStatus, {{"serial", AnsiIn(serial)}}, &a);
    });
}

NQLCOMM_API uint32_t eCloud_checkAccountExist(const char* account) {
    return Cloud([&] {
        Answer a;
        return CloudCall(Op::kAccountExist, {{"account", AnsiIn(account)}}, &a);
    });
}

NQLCOMM_API uint32_t eCloud_Login(const char* account, const char* mcode, const char* password,
                                  const char* picture, uint32_t* errorCount) {
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(Op::kLogin,
                                     {{"account", AnsiIn(account)},
                                      {"mcode", MachineCodeIn(mcode)},
                                      {"password", AnsiIn(password)},
                                      {"picture", AnsiIn(picture)}},
                                     &a);
        // The error count is reported even when the login fails, because CountOut runs before the
        // code is returned.
        CountOut(a, errorCount);
        return c;
    });
}

NQLCOMM_API uint32_t eCloud_getAccountInfo(const char* account, const char* mcode, char* email,
                                           uint32_t emailSize, char* mobile, uint32_t mobileSize) {
    // Checked before the guard, so a bad buffer is answered without any call to the service.
    if (!email || !mobile || emailSize == 0 || mobileSize == 0) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c =
            CloudCall(Op::kAccountInfo, {{"account", AnsiIn(account)}, {"mcode", MachineCodeIn(mcode)}}, &a);
        if (c != rc::kOk) return c;
        // A plain & runs both copies, so each buffer is filled or emptied even when the other one
        // does not fit.
        const bool fits = AnsiOut(cloud::TextField(a.fields, "email"), email, emailSize) &
                          AnsiOut(cloud::TextField(a.fields, "mobile"), mobile, mobileSize);
        return fits ? c : rc::kBufferTooSmall;
    });
}

NQLCOMM_API uint32_t eCloud_sendCaptcha(const char* email, const char* mobile, const char* purpose,
                                        uint32_t* resendWait) {
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(
            Op::kSendCode,
            {{"email", AnsiIn(email)}, {"mobile", AnsiIn(mobile)}, {"purpose", AnsiIn(purpose)}}, &a);
        // The wait is passed on whenever the answer has it, whether or not the call succeeded.
        if (resendWait && a.fields.contains("wait"))
            *resendWait = uint32_t(cloud::NumberField(a.fields, "wait"));
        return c;
    });
}

NQLCOMM_API uint32_t eCloud_checkCaptcha(const char* account, const char* code, const char* purpose) {
    return Cloud([&] {
        Answer a;
        return CloudCall(Op::kCheckCode,
                         {{"account", AnsiIn(account)}, {"code", AnsiIn(code)}, {"purpose", AnsiIn(purpose)}},
                         &a);
    });
}

NQLCOMM_API uint32_t eCloud_genPicCaptcha(uint32_t width, uint32_t height, const char* purpose, wchar_t* path,
                                          uint32_t size) {
    if (!path || size == 0) return rc::kBadRequest;
    // Emptied up front, so every failure below leaves the caller an empty path.
    path[0] = L'\0';
    return Cloud([&] {
        const std::string purposeText = AnsiIn(purpose);
        // The purpose names the file: only the known ones.
        if (!cloud::IsPurpose(purposeText)) return rc::kBadRequest;
        Answer a;
        const uint32_t c = CloudCall(Op::kPicCaptcha,
                                     {{"width", width},
                                      {"height", height},
                                      {"purpose", purposeText},
                                      {"mcode", cloud::CloudClient::Instance().MachineCode()}},
                                     &a);
        if (c != rc::kOk) return c;
        const auto png = FromHex(cloud::TextField(a.fields, "png"));
        // The decoded bytes must start with the eight-byte PNG signature before anything is
        // written to disk.
        if (!png || png->size() < 8 || std::memcmp(png->data(), "\x89PNG\r\n\x1a\n", 8) != 0)
            return rc::kBadAnswer;
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so
        // any value above MAX_PATH means the path did not fit.
        if (n == 0 || n > MAX_PATH) return rc::kFileFailed;
        // Each byte of the purpose is widened into the file name; only purposes that IsPurpose
        // accepted reach this point.
        const std::wstring file = std::wstring(temp) + L"NQLComm_captcha_" +
                                  std::wstring(purposeText.begin(), purposeText.end()) + L".png";
        // The size is checked before the file is written, so a buffer that is too small causes no
        // file to be written.
        if (file.size() + 1 > size) return rc::kBufferTooSmall;
        if (nqx::files::ReplaceFileAtomically(file, std::span<const uint8_t>(png->data(), png->size())) !=
            nqx::files::WriteStatus::kOk)
            return rc::kFileFailed;
        std::memcpy(path, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
        return rc::kOk;
    });
}

NQLCOMM_API uint32_t eCloud_getErrorTimes(const char* purpose, uint32_t* count) {
    if (!count) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(
            Op::kErrorTimes,
            {{"purpose", AnsiIn(purpose)}, {"mcode", cloud::CloudClient::Instance().MachineCode()}}, &a);
        // The count is written only on success.
        if (c == rc::kOk) *count = uint32_t(cloud::NumberField(a.fields, "count"));
        return c;
    });
}

NQLCOMM_API uint32_t eCloud_bindDevice(void* device, const char* serial, const char* account,
                                       const char* code, const char* password, const char* mcode,
                                       const char* picture, uint32_t* errorCount) {
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(Op::kBindDevice,
                                     {{"serial", AnsiIn(serial)},
                                      {"account", AnsiIn(account)},
                                      {"code", AnsiIn(code)},
                                      {"password", AnsiIn(password)},
                                      {"mcode", MachineCodeIn(mcode)},
                                      {"picture", AnsiIn(picture)}},
                                     &a);
        // CountOut runs before the result is checked, so a failed binding still reports the error
        // count.
        CountOut(a, errorCount);
        if (c != rc::kOk) return c;
        // The binding is complete only once the token holds the user key the service issued with it.
        auto key = FromHex(cloud::TextField(a.fields, "data"));
        if (!key || key->empty()) return uint32_t(rc::kBadAnswer);
        // dev_Activate is given the issued key for the token. Any status other than
        // TOKEN_STATUS_OK turns the whole call into kBadAnswer, even though the service accepted
        // the binding.
        const TOKEN_STATUS written = dev_Activate(device, key->data(), uint32_t(key->size()));
        // The key bytes are zeroed after use, whatever the token answered.
        std::fill(key->begin(), key->end(), uint8_t(0));
        return written == TOKEN_STATUS_OK ? c : uint32_t(rc::kBadAnswer);
    });
}

namespace {

// Registration by phone or by email and the password reset send the same four fields and differ
// only in op.
uint32_t AccountCall(Op op, const char* account, const char* code, const char* password, const char* mcode) {
    return Cloud([&] {
        Answer a;
        return CloudCall(op,
                         {{"account", AnsiIn(account)},
                          {"code", AnsiIn(code)},
                          {"password", AnsiIn(password)},
                          {"mcode", MachineCodeIn(mcode)}},
                         &a);
    });
}

}  // namespace

NQLCOMM_API uint32_t eCloud_mobileRegister(const char* account, const char* code, const char* password,
                                           const char* mcode) {
    return AccountCall(Op::kMobileRegister, account, code, password, mcode);
}

NQLCOMM_API uint32_t eCloud_emailRegister(const char* account, const char* code, const char* password,
                                          const char* mcode) {
    return AccountCall(Op::kEmailRegister, account, code, password, mcode);
}

NQLCOMM_API uint32_t eCloud_resetPassword(const char* account, const char* code, const char* password,
                                          const char* mcode) {
    return AccountCall(Op::kResetPassword, account, code, password, mcode);
}

NQLCOMM_API uint32_t eCloud_get_bToken(const char* serial, const char* account, const char* password,
                                       const char* code, const char* mcode, int32_t, unsigned char* token,
                                       uint32_t* length) {
    // token and length are checked before the guard. The bind token is written through BytesOut,
    // so *length gives the capacity in and the byte count out.
    if (!token || !length) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(Op::kBindToken,
                                     {{"serial", AnsiIn(serial)},
                                      {"account", AnsiIn(account)},
                                      {"password", AnsiIn(password)},
                                      {"code", AnsiIn(code)},
                                      {"mcode", MachineCodeIn(mcode)}},
                                     &a);
        return c == rc::kOk ? BytesOut(cloud::TextField(a.fields, "bindToken"), token, length) : c;
    });
}

NQLCOMM_API uint32_t eCloud_getUserKey(const char* serial, unsigned char* data, uint32_t* length) {
    if (!data || !length) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        // Sends the machine code remembered from an earlier MachineCodeIn, since this export takes
        // none from its caller.
        return DataOut(
            CloudCall(Op::kUserKey,
                      {{"serial", AnsiIn(serial)}, {"mcode", cloud::CloudClient::Instance().MachineCode()}},
                      &a),
            a, data, length);
    });
}

NQLCOMM_API uint32_t eCloud_getActiveDevData(const char* serial, unsigned char* data, uint32_t* length) {
    if (!data || !length) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        // The activation data call sends only the serial, with no machine code.
        return DataOut(CloudCall(Op::kActivationData, {{"serial", AnsiIn(serial)}}, &a), a, data, length);
    });
}

NQLCOMM_API uint32_t eCloud_resetTime(const char* serial, const char* resetCode, const char* mcode,
                                      unsigned char* data, uint32_t* length) {
    if (!data || !length) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(
            Op::kResetTime,
            {{"serial", AnsiIn(serial)}, {"resetCode", AnsiIn(resetCode)}, {"mcode", MachineCodeIn(mcode)}},
            &a);
        // On success the reset data goes into the caller's buffer through DataOut, including its
        // 128-byte default for a zero length.
        return DataOut(c, a, data, length);
    });
}

NQLCOMM_API uint32_t eCloud_resetFactory(const char* serial, const char* account, const char* password,
                                         const char* code, const char* mcode, const char* picture,
                                         unsigned char* data, uint32_t* length, uint32_t* errorCount) {
    if (!data || !length) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(Op::kResetFactory,
                                     {{"serial", AnsiIn(serial)},
                                      {"account", AnsiIn(account)},
                                      {"password", AnsiIn(password)},
                                      {"code", AnsiIn(code)},
                                      {"mcode", MachineCodeIn(mcode)},
                                      {"picture", AnsiIn(picture)}},
                                     &a);
        // The error count is reported before DataOut decides the result, so it reaches the caller
        // on failure too.
        CountOut(a, errorCount);
        return DataOut(c, a, data, length);
    });
}

NQLCOMM_API uint32_t eCloud_shieldAuth(const char* serial, const char* account, const char* code,
                                       const char* picture, const char* purpose, uint32_t* errorCount) {
    return Cloud([&] {
        Answer a;
        // The purpose is sent as given here. The picture captcha, by contrast, checks it first
        // because it names a file.
        const uint32_t c = CloudCall(Op::kShieldAuth,
                                     {{"serial", AnsiIn(serial)},
                                      {"account", AnsiIn(account)},
                                      {"code", AnsiIn(code)},
                                      {"picture", AnsiIn(picture)},
                                      {"purpose", AnsiIn(purpose)},
                                      {"mcode", cloud::CloudClient::Instance().MachineCode()}},
                                     &a);
        CountOut(a, errorCount);
        return c;
    });
}

NQLCOMM_API uint32_t eCloud_genEmCode(const char* serial, const char* account, const char* code,
                                      const char* challenge, const char* mcode, char* out, uint32_t size) {
    if (!out || size == 0) return rc::kBadRequest;
    // Emptied up front, so any failure leaves out as an empty string.
    out[0] = '\0';
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(Op::kEmergencyCode,
                                     {{"serial", AnsiIn(serial)},
                                      {"account", AnsiIn(account)},
                                      {"code", AnsiIn(code)},
                                      {"challenge", AnsiIn(challenge)},
                                      {"mcode", MachineCodeIn(mcode)}},
                                     &a);
        if (c != rc::kOk) return c;
        // A code that does not fit empties out and gives kBufferTooSmall.
        return AnsiOut(cloud::TextField(a.fields, "emergencyCode"), out, size) ? c : rc::kBufferTooSmall;
    });
}

// DeviceWriteUserkey's source: the user key the service issued for the token.
uint32_t nqlcomm::FetchUserKeyFromCloud(const std::string& serial, std::vector<uint8_t>* data) {
    // Same request as eCloud_getUserKey, but the bytes go into a vector sized by the answer, so
    // there is no capacity to exceed. serial is sent as given, without AnsiIn.
    Answer a;
    const uint32_t c = CloudCall(
        Op::kUserKey, {{"serial", serial}, {"mcode", cloud::CloudClient::Instance().MachineCode()}}, &a);
    if (c != rc::kOk) return c;
    auto bytes = FromHex(cloud::TextField(a.fields, "data"));
    if (!bytes || bytes->empty()) return rc::kBadAnswer;
    *data = std::move(*bytes);
    return rc::kOk;
}
