// The wire protocol between NQLComm's cloud half and the cloud service (nqx-vcloud stands in for
// it): JSON over HTTP, one table of operations read by both sides. A call is POST <kApiPrefix><path> with a
// JSON object holding exactly the operation's request fields; the answer is a JSON object with "code" (0
// success) and any of the operation's answer fields. Downloads are plain GETs of the addresses the answers
// give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nqx::cloud {

inline constexpr std::string_view kApiPrefix = "/api/";
// Bounds that both sides enforce before reading a body.
inline constexpr size_t kMaxRequestBytes = 64 * 1024;
inline constexpr size_t kMaxAnswerBytes = 256 * 1024;

enum class FieldType : uint8_t {
    kText,    // a JSON string of at most max bytes, no NUL
    kNumber,  // a JSON unsigned integer of at most max
    kHex,     // a JSON string of hex digits decoding to at most max bytes
};

// What a success answer (code 0) must carry of an answer field; failures may leave any out.
enum class OnSuccess : uint8_t {
    kOptional,
    kPresent,   // there, possibly empty
    kNonEmpty,  // there, and for text and hex not empty
};

struct Field {
    std::string_view name;
    FieldType type;
    uint32_t max;
    OnSuccess onSuccess = OnSuccess::kOptional;
};

enum class Op : uint8_t {
    kClientList,
    kHeartBeat,
    kFirmwareList,
    kFeedback,
    kActivationData,
    kResetTime,
    kResetFactory,
    kShieldAuth,
    kEmergencyCode,
    kBindStatus,
    kAccountExist,
    kLogin,
    kAccountInfo,
    kSendCode,
    kCheckCode,
    kPicCaptcha,
    kErrorTimes,
    kBindToken,
    kUserKey,
    kBindDevice,
    kMobileRegister,
    kEmailRegister,
    kResetPassword,
    kRecommendList,
};

struct Operation {
    Op op;
    std::string_view path;  // below kApiPrefix
    std::span<const Field> request;
    std::span<const Field> answer;
};

std::span<const Operation> Operations();
const Operation& OperationOf(Op op);
const Operation* FindOperation(std::string_view path);

// The answer codes callers tell apart; 4 is the library's own (no connection).
namespace code {
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kRefused = 1;            // the login was refused
inline constexpr uint32_t kNoAccount = 2;          // no such account
inline constexpr uint32_t kWrongCode = 3;          // check code or picture text wrong or expired
inline constexpr uint32_t kNoConnection = 4;       // the service could not be reached or answered nonsense
inline constexpr uint32_t kBoundElsewhere = 5;     // the token is bound to another account
inline constexpr uint32_t kUnknownToken = 6;       // no such token serial
inline constexpr uint32_t kBindLocked = 6;         // token/bind, token/bind-token: too many wrong codes
inline constexpr uint32_t kNotBoundToAccount = 7;  // the token is not bound to this account
inline constexpr uint32_t kBadRequest = 8;         // a request the service refuses as malformed
inline constexpr uint32_t kTooSoon = 9;            // a code was sent less than the resend wait ago
inline constexpr uint32_t kNoData = 10;            // nothing issued for this token
inline constexpr uint32_t kCodeRequired = 16;      // a check code is needed for this step
inline constexpr uint32_t kRegistered = 17;        // the account is registered already
inline constexpr uint32_t kNoBinding = 18;         // the token is bound to no account
inline constexpr uint32_t kWrongPassword = 19;     // account or password wrong
inline constexpr uint32_t kSendRefused = 19;       // code/send: too soon after the last code
inline constexpr uint32_t kNotActivated = 20;      // account not yet activated
inline constexpr uint32_t kNoLoginRight = 21;
inline constexpr uint32_t kLoginBanned = 22;
inline constexpr uint32_t kLocked = 23;  // account locked after too many failures
inline constexpr uint32_t kDisabled = 24;
inline constexpr uint32_t kTokenLocked = 27;
inline constexpr uint32_t kAuthFailed = 28;  // account, password or code do not open this token
// The library's own.
inline constexpr uint32_t kBadAnswer = 30;  // an answer that is not one of the table
inline constexpr uint32_t kBufferTooSmall = 31;
inline constexpr uint32_t kFileFailed = 32;
}  // namespace code

// Failed attempts of one purpose from which a picture captcha is asked for.
inline constexpr uint32_t kCaptchaAfterFailures = 3;
inline constexpr std::string_view kPurposes[] = {"login", "bind", "reset", "register", "unlock"};
bool IsPurpose(std::string_view purpose);

// Checks a JSON object against a field list. required: every field must be there and nothing
// else may be (requests); otherwise fields may be missing and unknown ones are ignored
// (answers). Returns the first problem, or nullopt when the object fits.
std::optional<std::string> CheckFields(std::span<const Field> fields, const nlohmann::json& object,
                                       bool required);

// Parses and checks an answer body of op: its code, and the fields it carries (checked); a success
// without the fields a success gives is no answer of op. nullopt for anything that is not a
// well-formed answer of op.
struct Answer {
    uint32_t code = code::kNoConnection;
    nlohmann::json fields;
};
std::optional<Answer> ParseAnswer(Op op, std::string_view body);

// Text and hex field readers for a checked object (missing fields give empty values).
std::string TextField(const nlohmann::json& object, std::string_view name);
uint64_t NumberField(const nlohmann::json& object, std::string_view name);

}  // namespace nqx::cloud
