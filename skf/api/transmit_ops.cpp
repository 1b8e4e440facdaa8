// The raw command exchange offered to callers.
#include <cstring>

#include "base/byte_reader.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr size_t kHeader = 8;

}  // namespace

// Without an answer buffer the command's Le is reported and nothing is sent. The command must be
// exactly its header and Lc data bytes; the answer is copied only when it fits the caller's buffer.
ULONG SkfLibrary::Transmit(DEVHANDLE handle, const BYTE_SKF* command, ULONG length, BYTE_SKF* answer,
                           ULONG* answerLength) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !command || !answerLength) return SAR_INVALIDHANDLEERR;
    if (length < kHeader) return SAR_INDATAERR;
    ByteReader r(command, length);
    uint16_t lc = 0, le = 0;
    r.Skip(4);
    r.ReadU16Le(&lc);
    r.ReadU16Le(&le);
    if (!answer) {
        *answerLength = le;
        return SAR_OK;
    }
    if (lc != length - kHeader) return SAR_INDATAERR;
    const ApduReply reply = access_->Exchange(*device, {command, length}, Protection::kPlain);
    if (reply.status != ApduStatus::kAnswered) return ResultOf(reply);
    if (reply.data.size() > *answerLength) {
        *answerLength = ULONG(reply.data.size());
        return SAR_BUFFER_TOO_SMALL;
    }
    if (!reply.data.empty()) std::memcpy(answer, reply.data.data(), reply.data.size());
    *answerLength = ULONG(reply.data.size());
    return ResultOf(reply);
}

}  // namespace nqx::skf
