// SM4 CBC-MACs on the token. A MAC handle names the session key it was made from; closing it
// destroys that key.
#include <algorithm>
#include <cstring>

#include "base/byte_writer.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kMacInit = link::Command("GM_MAC_INIT");
constexpr auto& kMac = link::Command("GM_MAC");
constexpr auto& kMacUpdate = link::Command("GM_MAC_UPDATE");
constexpr auto& kMacFinal = link::Command("GM_MAC_FINAL");
// Largest slice of input per command; longer input is split into update commands and a final one.
constexpr size_t kPiece = 2048;
constexpr ULONG kMacLength = 16;
constexpr uint16_t kMacAnswer = 2176;
constexpr uint16_t kMacFinalAnswer = 32;

std::vector<uint8_t> Prefixed(const KeyRef& key, std::span<const uint8_t> data) {
    // Every MAC command's data opens with the six id bytes of app, container and key, so 10 input
    // bytes make a 16-byte field.
    ByteWriter w;
    w.WriteBytes(key.appId);
    w.WriteBytes(key.containerId);
    w.WriteBytes(key.keyId);
    w.WriteBytes(data);
    return w.Take();
}

// The MAC answer is exactly one block.
ULONG MacAnswer(const ApduReply& reply, BYTE_SKF* out, ULONG* outLength) {
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // An answer of any other length than 16 bytes is a failure, and nothing is written to out.
    if (reply.data.size() != kMacLength) return SAR_FAIL;
    std::memcpy(out, reply.data.data(), kMacLength);
    *outLength = kMacLength;
    return SAR_OK;
}

}  // namespace

ULONG SkfLibrary::MacInit(void* keyHandle, const BLOCKCIPHERPARAM* param, void** macHandle) {
    const auto key = handles_.FindKey(keyHandle);
    if (!key || !param || !macHandle) return SAR_INVALIDHANDLEERR;
    ByteWriter w;
    w.WriteU32Le(key->algId);
    // algId little-endian, then param's bytes exactly as laid out in memory.
    w.WriteBytes(param, sizeof *param);
    const ULONG result = ResultOf(Send(key->device, kMacInit, 0, 0, Prefixed(*key, w.Take()), 0));
    if (result != SAR_OK) return result;
    // The MAC handle is a new key record with the same ids and algId 0; it resolves through
    // FindKey and is closed like a key.
    KeyRef mac = *key;
    mac.algId = 0;
    *macHandle = handles_.AddKey(mac);
    return SAR_OK;
}

ULONG SkfLibrary::Mac(void* handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength) {
    const auto mac = handles_.FindKey(handle);
    if (!mac) return SAR_INDATAERR;
    if ((!data && length) || !outLength) return SAR_INVALIDHANDLEERR;
    // A null out is a size query: 16 is reported and nothing is sent.
    if (!out) {
        *outLength = kMacLength;
        return SAR_OK;
    }
    // The needed size is written back along with the error.
    if (*outLength < kMacLength) {
        *outLength = kMacLength;
        return SAR_BUFFER_TOO_SMALL;
    }
    // Up to 2048 bytes, none included, go in one GM_MAC command.
    if (length <= kPiece)
        return MacAnswer(Send(mac->device, kMac, 0, 0, Prefixed(*mac, {data, length}), kMacAnswer), out,
                         outLength);
    size_t done = 0;
    // For 5000 bytes: updates carry bytes 0 to 2047 and 2048 to 4095; the remaining 904 is not
    // above 2048, so the final command carries them.
    for (; length - done > kPiece; done += kPiece) {
        const ULONG result =
            ResultOf(Send(mac->device, kMacUpdate, 0, 0, Prefixed(*mac, {data + done, kPiece}), 0));
        if (result != SAR_OK) return result;
    }
    return MacAnswer(
        Send(mac->device, kMacFinal, 0, 0, Prefixed(*mac, {data + done, length - done}), kMacAnswer), out,
        outLength);
}

ULONG SkfLibrary::MacUpdate(void* handle, const BYTE_SKF* data, ULONG length) {
    const auto mac = handles_.FindKey(handle);
    if (!mac) return SAR_INDATAERR;
    if (!data && length) return SAR_INVALIDHANDLEERR;
    size_t done = 0;
    do {
        // The do-while sends at least one update, so zero length still sends the ids alone; 4096
        // bytes go as two 2048-byte pieces.
        const size_t piece = std::min<size_t>(kPiece, length - done);
        const ULONG result =
            ResultOf(Send(mac->device, kMacUpdate, 0, 0, Prefixed(*mac, {data + done, piece}), 0));
        if (result != SAR_OK) return result;
        done += piece;
    } while (done < length);
    return SAR_OK;
}

ULONG SkfLibrary::MacFinal(void* handle, BYTE_SKF* out, ULONG* outLength) {
    const auto mac = handles_.FindKey(handle);
    if (!mac) return SAR_INDATAERR;
    if (!outLength) return SAR_INVALIDHANDLEERR;
    if (!out) {
        *outLength = kMacLength;
        return SAR_OK;
    }
    if (*outLength < kMacLength) {
        *outLength = kMacLength;
        return SAR_BUFFER_TOO_SMALL;
    }
    // The final command carries only the ids.
    return MacAnswer(Send(mac->device, kMacFinal, 0, 0, Prefixed(*mac, {}), kMacFinalAnswer), out, outLength);
}

}  // namespace nqx::skf
