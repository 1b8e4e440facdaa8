// Label, device information and device authentication.
#include <cstring>

#include "names.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kSetLabel = link::Command("GM_SET_LABEL");
constexpr auto& kGetDevInfo = link::Command("GM_GET_DEV_INFO");
constexpr auto& kDevAuth = link::Command("GM_DEV_AUTH");
constexpr auto& kChangeDevAuthKey = link::Command("GM_CHANGE_DEV_AUTH_KEY");
constexpr size_t kLabelMax = 32;
constexpr size_t kAuthBlock = 16;
constexpr size_t kAuthKeyMax = 16;

}  // namespace

ULONG SkfLibrary::SetLabel(DEVHANDLE handle, LPSTR label) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !label) return SAR_INVALIDHANDLEERR;
    // The label may be empty and up to 32 bytes; an overlong one gives SAR_INDATALENERR rather
    // than a name-length error.
    const auto text = BoundedName(label, 0, kLabelMax);
    if (!text) return SAR_INDATALENERR;
    return ResultOf(Send(*device, kSetLabel, 0, 0, *text, 0));
}

// Asks for exactly sizeof(DEVINFO) bytes and accepts only an answer of that size, so GetDevInfo
// can copy the raw bytes over the structure; *info is only replaced on success.
ULONG SkfLibrary::ReadDevInfo(DeviceHandle device, std::vector<uint8_t>* info) {
    ApduReply reply = Send(device, kGetDevInfo, 0, 0, {}, sizeof(DEVINFO));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != sizeof(DEVINFO)) return SAR_FAIL;
    *info = std::move(reply.data);
    return SAR_OK;
}

ULONG SkfLibrary::GetDevInfo(DEVHANDLE handle, DEVINFO* info) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !info) return SAR_INVALIDHANDLEERR;
    std::vector<uint8_t> bytes;
    const ULONG result = ReadDevInfo(*device, &bytes);
    if (result == SAR_OK) std::memcpy(info, bytes.data(), sizeof(DEVINFO));
    return result;
}

ULONG SkfLibrary::DevAuth(DEVHANDLE handle, const BYTE_SKF* data, ULONG length) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !data) return SAR_INVALIDHANDLEERR;
    // The data must be whole 16-byte blocks, and a zero length passes this check. P2 is 2 for this
    // command.
    if (length % kAuthBlock != 0) return SAR_INDATALENERR;
    return ResultOf(Send(*device, kDevAuth, 0, 2, {data, length}, 0));
}

ULONG SkfLibrary::ChangeDevAuthKey(DEVHANDLE handle, const BYTE_SKF* key, ULONG length) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !key) return SAR_INVALIDHANDLEERR;
    if (length > kAuthKeyMax) return SAR_INDATALENERR;
    // The request data is two zero bytes followed by the key of at most 16 bytes. It is sent
    // MAC-protected, and the buffer is zeroed afterwards so the key does not stay in freed memory.
    std::vector<uint8_t> data(2 + length, 0);
    std::memcpy(data.data() + 2, key, length);
    const ULONG result = ResultOf(Send(*device, kChangeDevAuthKey, 0, 2, data, 0, Protection::kMac));
    std::memset(data.data(), 0, data.size());
    return result;
}

}  // namespace nqx::skf
