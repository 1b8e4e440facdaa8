// PIN information, change, verification, unblocking and the secure state. The token asks its
// user for the PIN itself; no PIN string leaves this library.
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kGetPinInfo = link::Command("GM_GET_PIN_INFO");
constexpr auto& kChangePin = link::Command("GM_CHANGE_PIN");
constexpr auto& kVerifyPin = link::Command("GM_VERIFY_PIN");
constexpr auto& kUnblockPin = link::Command("GM_UNBLOCK_PIN");
constexpr auto& kClearSecureState = link::Command("GM_CLEAR_SECURE_STATE");
// Application PIN type; types 0 to 3 are accepted and only this one is sent with the app id.
constexpr uint8_t kAppPin = 3;
// The expected answer length is the command's Le.
constexpr size_t kPinInfoSize = kGetPinInfo.request.le;

// Device-level PINs are addressed without the application id.
std::span<const uint8_t> PinTarget(const AppRef& app, uint8_t pinType) {
    // Any other accepted type sends an empty data field.
    return pinType == kAppPin ? std::span<const uint8_t>(app.appId) : std::span<const uint8_t>();
}

}  // namespace

ULONG SkfLibrary::PinInfo(const AppRef& app, uint8_t pinType, ULONG* maxRetries, ULONG* remaining,
                          BOOL_SKF* isDefault) {
    const ApduReply reply = Send(app.device, kGetPinInfo, 0, pinType, PinTarget(app, pinType));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // Bytes 0, 1 and 2 of the answer are the default flag, the maximum retries and the retries
    // left.
    if (reply.data.size() != kPinInfoSize) return SAR_FAIL;
    *isDefault = reply.data[0];
    *maxRetries = reply.data[1];
    *remaining = reply.data[2];
    return SAR_OK;
}

ULONG SkfLibrary::PinCommand(const AppRef& app, const link::CommandInfo& command, uint8_t pinType,
                             ULONG* retries) {
    const ApduReply reply = Send(app.device, command, 0, pinType, PinTarget(app, pinType));
    const ULONG result = ResultOf(reply);
    // Only an incorrect PIN carries a body; any other result, success included, is returned as is
    // and leaves *retries unchanged.
    if (result != SAR_PIN_INCORRECT) return result;
    // The incorrect-PIN answer must be exactly one byte, the retries left; anything else is
    // reported as unknown.
    if (reply.data.size() != 1) return SAR_UNKNOWNERR;
    // retries may be null; the result is the same.
    if (retries) *retries = reply.data[0];
    return SAR_PIN_INCORRECT;
}

ULONG SkfLibrary::GetPinInfo(HAPPLICATION handle, ULONG pinType, ULONG* maxRetries, ULONG* remaining,
                             BOOL_SKF* isDefault) {
    const auto app = handles_.FindApp(handle);
    // Output pointers are checked before anything is sent to the token.
    if (!app || !maxRetries || !remaining || !isDefault) return SAR_INVALIDHANDLEERR;
    // Types above 3 are refused before sending, so the cast to one byte never truncates.
    if (pinType > kAppPin) return SAR_INVALIDPARAMERR;
    return PinInfo(*app, uint8_t(pinType), maxRetries, remaining, isDefault);
}

ULONG SkfLibrary::ChangePin(HAPPLICATION handle, ULONG pinType, ULONG* retries) {
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    if (pinType > kAppPin) return SAR_INVALIDPARAMERR;
    return PinCommand(*app, kChangePin, uint8_t(pinType), retries);
}

ULONG SkfLibrary::VerifyPin(HAPPLICATION handle, ULONG pinType, ULONG* retries) {
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    if (pinType > kAppPin) return SAR_INVALIDPARAMERR;
    return PinCommand(*app, kVerifyPin, uint8_t(pinType), retries);
}

// Every PIN type is unblocked by the unblock command; a verification would report success without
// unblocking anything.
ULONG SkfLibrary::UnblockPin(HAPPLICATION handle, ULONG pinType, ULONG* retries) {
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    if (pinType > kAppPin) return SAR_INVALIDPARAMERR;
    return PinCommand(*app, kUnblockPin, uint8_t(pinType), retries);
}

ULONG SkfLibrary::ClearSecureState(HAPPLICATION handle) {
    // A null handle gets its own result before any lookup, apart from an unknown handle.
    if (!handle) return kClearNullHandle;
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    // The app id is the data field; the PIN type byte is 0.
    return ResultOf(Send(app->device, kClearSecureState, 0, 0, app->appId, 0));
}

}  // namespace nqx::skf
