/*
 * Holds the one table of cloud operations, each pairing a path under the API prefix with its
 * request and answer field lists, and the checks both sides run against that table. A request is
 * checked with CheckFields in required mode. An answer body goes through ParseAnswer, which bounds
 * its size, parses it without exceptions, checks "code" and the answer fields leniently, and then,
 * only when the code is kOk, demands the fields a success must carry. OperationOf indexes the
 * table by the Op value, so the rows must stay in the enum's order; FindOperation instead scans by
 * path.
 */
#include "protocol/cloud_protocol.h"

#include <algorithm>
#include <array>

namespace nqx::cloud {
namespace {

using T = FieldType;
constexpr OnSuccess kPresent = OnSuccess::kPresent;
constexpr OnSuccess kNonEmpty = OnSuccess::kNonEmpty;

// Field sizes: texts in bytes as the client's buffers hold them (without the terminator).
constexpr Field kSerial{"serial", T::kText, 32};
constexpr Field kMachineCode{"mcode", T::kText, 64};
constexpr Field kAccount{"account", T::kText, 254};
constexpr Field kPassword{"password", T::kText, 64};
constexpr Field kCode{"code", T::kText, 16};
constexpr Field kPicture{"picture", T::kText, 16};
constexpr Field kPurpose{"purpose", T::kText, 16};
constexpr Field kVersion{"version", T::kText, 32};
constexpr Field kErrorCount{"errorCount", T::kNumber, 1000000};
// Hex of at most 1024 decoded bytes, so up to 2048 digits, the same bound as the token's
// kMaxTokenData; a success must carry it non-empty.
constexpr Field kTokenData{"data", T::kHex, 1024, kNonEmpty};
constexpr Field kSha256{"sha256", T::kHex, 32};
constexpr Field kUrl{"url", T::kText, 1023, kNonEmpty};

constexpr Field kClientListIn[] = {kMachineCode, kVersion};
constexpr Field kClientListOut[] = {{"version", T::kText, 23, kNonEmpty}, kUrl, kSha256};
// The max counts decoded bytes, so this field may hold up to 24000 hex digits.
constexpr Field kHeartBeatIn[] = {kMachineCode, kVersion, {"actions", T::kHex, 12 * 1000}};
constexpr Field kFirmwareListIn[] = {kMachineCode, {"model", T::kText, 16}, {"firmware", T::kText, 32}};
constexpr Field kFirmwareListOut[] = {
    {"version", T::kText, 15, kNonEmpty}, {"date", T::kText, 31}, {"notes", T::kText, 7999}, kUrl, kSha256};
constexpr Field kFeedbackIn[] = {kSerial,
                                 {"clientVersion", T::kText, 32},
                                 {"firmware", T::kText, 32},
                                 {"extra", T::kText, 256},
                                 {"site", T::kText, 2048},
                                 {"browser", T::kText, 128},
                                 {"system", T::kText, 64},
                                 {"osName", T::kText, 256}};
constexpr Field kSerialOnly[] = {kSerial};
constexpr Field kDataOut[] = {kTokenData};
constexpr Field kResetTimeIn[] = {kSerial, {"resetCode", T::kText, 15}, kMachineCode};
constexpr Field kResetFactoryIn[] = {kSerial, kAccount, kPassword, kCode, kMachineCode, kPicture};
constexpr Field kResetFactoryOut[] = {kTokenData, kErrorCount};
constexpr Field kShieldAuthIn[] = {kSerial, kAccount, kCode, kPicture, kPurpose, kMachineCode};
constexpr Field kErrorCountOut[] = {kErrorCount};
constexpr Field kBindDeviceOut[] = {kErrorCount, kTokenData};
constexpr Field kUserKeyIn[] = {kSerial, kMachineCode};
constexpr Field kEmergencyIn[] = {kSerial, kAccount, kCode, {"challenge", T::kText, 16}, kMachineCode};
constexpr Field kEmergencyOut[] = {{"emergencyCode", T::kText, 8, kNonEmpty}};
constexpr Field kAccountOnly[] = {kAccount};
constexpr Field kLoginIn[] = {kAccount, kMachineCode, kPassword, kPicture};
constexpr Field kAccountInfoIn[] = {kAccount, kMachineCode};
constexpr Field kAccountInfoOut[] = {{"email", T::kText, 127, kPresent}, {"mobile", T::kText, 127, kPresent}};
constexpr Field kSendCodeIn[] = {{"email", T::kText, 254}, {"mobile", T::kText, 32}, kPurpose};
constexpr Field kSendCodeOut[] = {{"wait", T::kNumber, 3600}};
constexpr Field kCheckCodeIn[] = {kAccount, kCode, kPurpose};
constexpr Field kPicCaptchaIn[] = {
    {"width", T::kNumber, 400}, {"height", T::kNumber, 200}, kPurpose, kMachineCode};
// Up to 100 KiB decoded is 200 KiB of hex text, which still fits under kMaxAnswerBytes of 256 KiB.
constexpr Field kPicCaptchaOut[] = {{"png", T::kHex, 100 * 1024, kNonEmpty}};
constexpr Field kErrorTimesIn[] = {kPurpose, kMachineCode};
constexpr Field kErrorTimesOut[] = {{"count", T::kNumber, 1000000, kPresent}};
constexpr Field kBindTokenIn[] = {kSerial, kAccount, kPassword, kCode, kMachineCode};
constexpr Field kBindTokenOut[] = {{"bindToken", T::kHex, 64, kNonEmpty}};
constexpr Field kBindDeviceIn[] = {kSerial, kAccount, kCode, kPassword, kMachineCode, kPicture};
constexpr Field kRegisterIn[] = {kAccount, kCode, kPassword, kMachineCode};
constexpr Field kRecommendIn[] = {{"clientVersion", T::kText, 32}, {"localVersion", T::kText, 10}};
// A list of a newer version may come without an address: the caller then keeps its own.
constexpr Field kRecommendOut[] = {{"url", T::kText, 259, kPresent},
                                   {"version", T::kNumber, 0x7FFFFFFF, kPresent}};
// An empty list: as an answer list it checks nothing, and a success then needs no field beyond
// "code".
constexpr std::span<const Field> kNone;

// Row i must hold the Op whose value is i, because OperationOf indexes this array directly.
constexpr Operation kOperations[] = {
    {Op::kClientList, "client/latest", kClientListIn, kClientListOut},
    {Op::kHeartBeat, "client/heartbeat", kHeartBeatIn, kNone},
    {Op::kFirmwareList, "firmware/latest", kFirmwareListIn, kFirmwareListOut},
    {Op::kFeedback, "feedback", kFeedbackIn, kNone},
    {Op::kActivationData, "token/activation", kSerialOnly, kDataOut},
    {Op::kResetTime, "token/clock-reset", kResetTimeIn, kDataOut},
    {Op::kResetFactory, "token/factory-reset", kResetFactoryIn, kResetFactoryOut},
    {Op::kShieldAuth, "token/unlock-auth", kShieldAuthIn, kErrorCountOut},
    {Op::kEmergencyCode, "token/emergency-code", kEmergencyIn, kEmergencyOut},
    {Op::kBindStatus, "token/bind-status", kSerialOnly, kNone},
    {Op::kAccountExist, "account/exists", kAccountOnly, kNone},
    {Op::kLogin, "account/login", kLoginIn, kErrorCountOut},
    {Op::kAccountInfo, "account/info", kAccountInfoIn, kAccountInfoOut},
    {Op::kSendCode, "code/send", kSendCodeIn, kSendCodeOut},
    {Op::kCheckCode, "code/check", kCheckCodeIn, kNone},
    {Op::kPicCaptcha, "captcha/picture", kPicCaptchaIn, kPicCaptchaOut},
    {Op::kErrorTimes, "captcha/failures", kErrorTimesIn, kErrorTimesOut},
    {Op::kBindToken, "token/bind-token", kBindTokenIn, kBindTokenOut},
    {Op::kUserKey, "token/user-key", kUserKeyIn, kDataOut},
    {Op::kBindDevice, "token/bind", kBindDeviceIn, kBindDeviceOut},
    {Op::kMobileRegister, "account/register-mobile", kRegisterIn, kNone},
    {Op::kEmailRegister, "account/register-email", kRegisterIn, kNone},
    {Op::kResetPassword, "account/reset-password", kRegisterIn, kNone},
    {Op::kRecommendList, "sites/recommended", kRecommendIn, kRecommendOut},
};

// A JSON integer that is not negative (parsed text gives unsigned, built objects may hold int).
bool IsCount(const nlohmann::json& v) {
    // A float such as 1.0 is neither kind of integer and fails; a negative int fails the
    // comparison.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

bool IsHexText(const std::string& s) {
    // An even length gives each byte two digits; the empty string passes here, and only kNonEmpty
    // refuses it on success.
    return s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Returns a message naming the field, or nullopt when the value fits its type and bound.
std::optional<std::string> CheckValue(const Field& f, const nlohmann::json& v) {
    switch (f.type) {
        case T::kNumber:
            // For example, errorCount allows 1000000 but refuses 1000001.
            if (!IsCount(v) || v.get<uint64_t>() > f.max) return std::string(f.name) + ": bad number";
            return std::nullopt;
        case T::kText: {
            if (!v.is_string()) return std::string(f.name) + ": not text";
            const auto& s = v.get_ref<const std::string&>();
            // The bound counts bytes of the string, not characters; an embedded NUL is refused
            // whatever the length.
            if (s.size() > f.max || s.find('\0') != std::string::npos)
                return std::string(f.name) + ": bad text";
            return std::nullopt;
        }
        case T::kHex: {
            if (!v.is_string()) return std::string(f.name) + ": not hex";
            const auto& s = v.get_ref<const std::string&>();
            // The bound is in decoded bytes, so twice as many digits: sha256 takes 64 digits, and
            // a 66-digit string is refused.
            if (s.size() > size_t(f.max) * 2 || !IsHexText(s)) return std::string(f.name) + ": bad hex";
            return std::nullopt;
        }
    }
    // Reached only when the type holds a value outside the enum.
    return std::string(f.name) + ": bad field";
}

// kPresent accepts an empty string; kNonEmpty rejects only an empty string, so a number field
// marked kNonEmpty needs only to be present.
bool CarriesWhatSuccessGives(std::span<const Field> fields, const nlohmann::json& object) {
    for (const auto& f : fields) {
        if (f.onSuccess == OnSuccess::kOptional) continue;
        const auto it = object.find(f.name);
        if (it == object.end()) return false;
        if (f.onSuccess == OnSuccess::kNonEmpty && it->is_string() &&
            it->get_ref<const std::string&>().empty())
            return false;
    }
    return true;
}

}  // namespace

std::span<const Operation> Operations() {
    return kOperations;
}

const Operation& OperationOf(Op op) {
    // Not bounds-checked: an Op value past the last row reads outside the table.
    return kOperations[size_t(op)];
}

const Operation* FindOperation(std::string_view path) {
    // A linear scan of the 24 rows, comparing exact path text.
    for (const auto& op : kOperations)
        if (op.path == path) return &op;
    return nullptr;
}

bool IsPurpose(std::string_view purpose) {
    return std::find(std::begin(kPurposes), std::end(kPurposes), purpose) != std::end(kPurposes);
}

std::optional<std::string> CheckFields(std::span<const Field> fields, const nlohmann::json& object,
                                       bool required) {
    // Both modes refuse arrays, strings and other non-objects.
    if (!object.is_object()) return "not an object";
    for (const auto& f : fields) {
        const auto it = object.find(f.name);
        if (it == object.end()) {
            // Requests must carry every field; answers may leave any out here, since the success
            // check comes later.
            if (required) return std::string(f.name) + ": missing";
            continue;
        }
        if (auto problem = CheckValue(f, *it)) return problem;
    }
    // Every listed field was found and object keys are unique, so any difference in size means at
    // least one unlisted key.
    if (required && object.size() != fields.size()) return "unknown field";
    return std::nullopt;
}

std::optional<Answer> ParseAnswer(Op op, std::string_view body) {
    // The size is checked before parsing, so an oversized body never reaches the parser.
    if (body.size() > kMaxAnswerBytes) return std::nullopt;
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    auto object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto codeIt = object.find("code");
    // The code must be a non-negative integer that fits in 32 bits: 4294967296 is refused.
    if (codeIt == object.end() || !IsCount(*codeIt) || codeIt->get<uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    const std::span<const Field> fields = OperationOf(op).answer;
    // Lenient mode: "code" and other unlisted keys are ignored, but every listed field that is
    // present must fit, so even a failure answer with a malformed field is refused.
    if (CheckFields(fields, object, false)) return std::nullopt;
    Answer answer;
    answer.code = uint32_t(codeIt->get<uint64_t>());
    // Only a success must carry its kPresent and kNonEmpty fields; a failure such as code 19 with
    // no fields passes.
    if (answer.code == code::kOk && !CarriesWhatSuccessGives(fields, object)) return std::nullopt;
    // The whole object, "code" included, becomes the answer's fields.
    answer.fields = std::move(object);
    return answer;
}

std::string TextField(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    // A missing field and a field that is not a string both give an empty string.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

uint64_t NumberField(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    // Gives 0 when the field is missing or is not a non-negative integer, so 0 cannot tell absence
    // from a real zero.
    return it != object.end() && IsCount(*it) ? it->get<uint64_t>() : 0;
}

}  // namespace nqx::cloud
