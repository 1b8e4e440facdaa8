// Symmetric encryption and decryption on the token, in pieces of at most 2048 bytes.
#include <algorithm>
#include <cstring>

#include "base/byte_writer.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kEncryptInit = link::Command("GM_ENCRYPT_INIT");
constexpr auto& kEncrypt = link::Command("GM_ENCRYPT");
constexpr auto& kEncryptUpdate = link::Command("GM_ENCRYPT_UPDATE");
constexpr auto& kEncryptFinal = link::Command("GM_ENCRYPT_FINAL");
constexpr auto& kDecryptInit = link::Command("GM_DECRYPT_INIT");
constexpr auto& kDecrypt = link::Command("GM_DECRYPT");
constexpr auto& kDecryptUpdate = link::Command("GM_DECRYPT_UPDATE");
constexpr auto& kDecryptFinal = link::Command("GM_DECRYPT_FINAL");
// Data longer than this go to the token as several commands.
constexpr ULONG kPiece = 2048;
constexpr uint16_t kEncryptFinalAnswer = kEncryptFinal.request.le;
constexpr uint16_t kDecryptFinalAnswer = kDecryptFinal.request.le;
constexpr ULONG kBlock = 16;

// Application, container and key ids, in that order, lead every cipher command so the token knows
// which key to use.
std::vector<uint8_t> KeyPrefix(const KeyRef& key) {
    ByteWriter w;
    w.WriteBytes(key.appId);
    w.WriteBytes(key.containerId);
    w.WriteBytes(key.keyId);
    return w.Take();
}

}  // namespace

// The parameter block is sent as raw bytes after the algorithm id. The padding flag is recorded
// only on success, and Encrypt and Decrypt use it to size outputs.
ULONG SkfLibrary::CipherInit(void* handle, const BLOCKCIPHERPARAM& param, bool encrypt) {
    const auto key = handles_.FindKey(handle);
    if (!key) return SAR_INVALIDHANDLEERR;
    ByteWriter w;
    w.WriteBytes(KeyPrefix(*key));
    w.WriteU32Le(key->algId);
    w.WriteBytes(&param, sizeof param);
    const ULONG result =
        ResultOf(Send(key->device, encrypt ? kEncryptInit : kDecryptInit, 0, 0, w.Take(), 0));
    if (result == SAR_OK) handles_.SetKeyPadding(handle, param.PaddingType != 0);
    return result;
}

// The answers are joined in the caller's buffer; an answer that would not fit is never copied.
ULONG SkfLibrary::CipherPieces(const KeyRef& key, const link::CommandInfo& update,
                               const link::CommandInfo* last, std::span<const uint8_t> data, BYTE_SKF* out,
                               ULONG capacity, ULONG* total) {
    const std::vector<uint8_t> prefix = KeyPrefix(key);
    // At least one piece, so empty data still sends one command, as the Final calls need. For
    // example, 5000 bytes go as 2048, 2048 and 904.
    const size_t pieces = std::max<size_t>(1, (data.size() + kPiece - 1) / kPiece);
    ULONG done = 0;
    for (size_t i = 0; i < pieces; ++i) {
        const auto piece = data.subspan(i * kPiece, std::min<size_t>(kPiece, data.size() - i * kPiece));
        const bool isLast = i + 1 == pieces;
        // The final piece goes with the last command when there is one; otherwise every piece is
        // an update.
        const link::CommandInfo& command = isLast && last ? *last : update;
        ByteWriter w;
        w.WriteBytes(prefix);
        w.WriteBytes(piece);
        const ApduReply reply = Send(key.device, command, 0, 0, w.Take());
        const ULONG result = ResultOf(reply);
        if (result != SAR_OK) return result;
        // Intermediate answers must be whole 16-byte blocks; only a final command may answer
        // another length.
        if (reply.data.size() % kBlock != 0 && !(isLast && last)) return SAR_FAIL;
        // done never exceeds capacity, so the subtraction cannot wrap. On overflow, total reports
        // the bytes needed up to and including this answer.
        if (reply.data.size() > capacity - done) {
            *total = done + ULONG(reply.data.size());
            return SAR_BUFFER_TOO_SMALL;
        }
        if (!reply.data.empty()) std::memcpy(out + done, reply.data.data(), reply.data.size());
        done += ULONG(reply.data.size());
    }
    *total = done;
    return SAR_OK;
}

ULONG SkfLibrary::Encrypt(void* handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength) {
    const auto key = handles_.FindKey(handle);
    if (!key || (!data && length) || !outLength) return SAR_INVALIDHANDLEERR;
    // One block more than the whole blocks in length, so 20 gives 32 and 32 gives 48. This is the
    // size reported to a caller that passes no buffer.
    const ULONG estimate = (length / kBlock + 1) * kBlock;
    if (!out) {
        *outLength = estimate;
        return SAR_OK;
    }
    // Without padding, the output needs only as many bytes as the input.
    const ULONG need = key->padding ? estimate : length;
    if (*outLength < need) {
        *outLength = need;
        return SAR_BUFFER_TOO_SMALL;
    }
    // Up to 2048 bytes go in one single-shot command. Longer data go as update pieces, with the
    // last one sent as the final command.
    const bool single = length <= kPiece;
    return CipherPieces(*key, single ? kEncrypt : kEncryptUpdate, single ? &kEncrypt : &kEncryptFinal,
                        {data, length}, out, *outLength, outLength);
}

ULONG SkfLibrary::EncryptUpdate(void* handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* out,
                                ULONG* outLength) {
    const auto key = handles_.FindKey(handle);
    if (!key || (!data && length) || !outLength) return SAR_INVALIDHANDLEERR;
    if (!out) {
        *outLength = (length + kBlock - 1) / kBlock * kBlock + kBlock;
        return SAR_OK;
    }
    // No command is sent for empty input.
    if (length == 0) {
        *outLength = 0;
        return SAR_OK;
    }
    return CipherPieces(*key, kEncryptUpdate, nullptr, {data, length}, out, *outLength, outLength);
}

ULONG SkfLibrary::EncryptFinal(void* handle, BYTE_SKF* out, ULONG* outLength) {
    const auto key = handles_.FindKey(handle);
    if (!key || !outLength) return SAR_INVALIDHANDLEERR;
    if (!out) {
        *outLength = kEncryptFinalAnswer;
        return SAR_OK;
    }
    // With empty data, CipherPieces sends exactly one final command.
    return CipherPieces(*key, kEncryptFinal, &kEncryptFinal, {}, out, *outLength, outLength);
}

ULONG SkfLibrary::Decrypt(void* handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength) {
    const auto key = handles_.FindKey(handle);
    if (!key || !data || !outLength) return SAR_INVALIDHANDLEERR;
    // Cipher text must be a nonzero multiple of the 16-byte block.
    if (length == 0 || length % kBlock != 0) return SAR_INDATAERR;
    if (!out) {
        *outLength = length;
        return SAR_OK;
    }
    // Without padding the plain text is as long as the cipher text; with it, shorter.
    if (*outLength < (key->padding ? length - kBlock : length)) {
        *outLength = key->padding ? length - kBlock : length;
        return SAR_BUFFER_TOO_SMALL;
    }
    const bool single = length <= kPiece;
    return CipherPieces(*key, single ? kDecrypt : kDecryptUpdate, single ? &kDecrypt : &kDecryptFinal,
                        {data, length}, out, *outLength, outLength);
}

ULONG SkfLibrary::DecryptUpdate(void* handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* out,
                                ULONG* outLength) {
    const auto key = handles_.FindKey(handle);
    // An unknown key handle yields SAR_FAIL here, where the encryption calls return
    // SAR_INVALIDHANDLEERR.
    if (!key) return SAR_FAIL;
    if ((!data && length) || !outLength) return SAR_INVALIDHANDLEERR;
    if (!out) {
        *outLength = (length / kBlock + 1) * kBlock;
        return SAR_OK;
    }
    return CipherPieces(*key, kDecryptUpdate, nullptr, {data, length}, out, *outLength, outLength);
}

ULONG SkfLibrary::DecryptFinal(void* handle, BYTE_SKF* out, ULONG* outLength) {
    const auto key = handles_.FindKey(handle);
    if (!key) return SAR_FAIL;
    if (!outLength) return SAR_INVALIDHANDLEERR;
    if (!out) {
        *outLength = kDecryptFinalAnswer;
        return SAR_OK;
    }
    // One final command with no data; its answer is the last plain text.
    return CipherPieces(*key, kDecryptFinal, &kDecryptFinal, {}, out, *outLength, outLength);
}

}  // namespace nqx::skf
