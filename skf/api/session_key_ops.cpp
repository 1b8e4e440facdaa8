// Random numbers, plain session keys, and closing key and hash handles.
#include <cstring>

#include "base/byte_writer.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kGenRandom = link::Command("GM_GEN_RANDOM");
constexpr auto& kSetSymmKey = link::Command("GM_SET_SYMM_KEY");
constexpr auto& kDestroyKey = link::Command("GM_DESTROY_SESSION_KEY");
constexpr ULONG kRandomPiece = 256;
constexpr size_t kSymmKey = 16;

}  // namespace

ULONG SkfLibrary::GenRandom(DEVHANDLE handle, BYTE_SKF* out, ULONG length) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !out) return SAR_INVALIDHANDLEERR;
    for (ULONG done = 0;;) {
        const ULONG piece = std::min(kRandomPiece, length - done);
        const ApduReply reply = Send(*device, kGenRandom, 0, 0, {}, uint16_t(piece));
        const ULONG result = ResultOf(reply);
        if (result != SAR_OK) return result;
        if (reply.data.size() != piece) return SAR_FAIL;
        std::memcpy(out + done, reply.data.data(), piece);
        done += piece;
        // Full pieces are followed by one for the rest, also when nothing is left.
        if (piece < kRandomPiece) return SAR_OK;
    }
}

ULONG SkfLibrary::SetSymmKey(DEVHANDLE handle, const BYTE_SKF* key, ULONG algId, void** keyHandle) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !key || !keyHandle) return SAR_INVALIDHANDLEERR;
    uint8_t data[kSymmKey + 4];
    ByteWriter w(data);
    w.WriteBytes(key, kSymmKey);
    w.WriteU32Le(algId);
    const ApduReply reply = Send(*device, kSetSymmKey, 0, 0, data);
    std::memset(data, 0, sizeof data);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != 2) return SAR_FAIL;
    KeyRef made;
    made.device = *device;
    made.algId = algId;
    made.keyId = {reply.data[0], reply.data[1]};
    *keyHandle = handles_.AddKey(made);
    return SAR_OK;
}

// Tells the kinds apart by the table, never by reading the record: a foreign pointer is refused.
ULONG SkfLibrary::CloseHandle(void* handle) {
    if (!handle) return SAR_INVALIDHANDLEERR;
    if (const auto key = handles_.FindKey(handle)) {
        // An agreement handle names no session key: nothing to destroy on the token.
        if (key->agreementId != 0) {
            handles_.RemoveKeyOrHash(handle);
            return SAR_OK;
        }
        ByteWriter w;
        w.WriteBytes(key->appId);
        w.WriteBytes(key->containerId);
        w.WriteBytes(key->keyId);
        const ULONG result = ResultOf(Send(key->device, kDestroyKey, 0, 0, w.Take(), 0));
        handles_.RemoveKeyOrHash(handle);
        return result;
    }
    if (handles_.FindHash(handle)) {
        handles_.RemoveKeyOrHash(handle);
        return SAR_OK;
    }
    // A record of a disconnected device is still freed.
    return handles_.RemoveKeyOrHash(handle) ? SAR_OK : SAR_INVALIDPARAMERR;
}

}  // namespace nqx::skf
