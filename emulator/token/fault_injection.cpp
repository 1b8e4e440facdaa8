// Fault injection: each armed fault fires once, on the frame it waits for, and changes either the
// reply before it is sealed or the sealed answer on its way out.
#include <algorithm>

#include "link/command_table.h"
#include "virtual_token_impl.h"

namespace nqx::vtoken {

using namespace nqx::link;

// Only the fault at the head of the queue counts down. With skipFrames 2, the first two calls
// return nothing and the third returns the fault and removes it; faults queued behind it wait
// without counting.
std::optional<Fault> VirtualToken::Impl::TakeFault() {
    if (faults.empty()) return std::nullopt;
    if (faults.front().skipFrames > 0) {
        --faults.front().skipFrames;
        return std::nullopt;
    }
    const Fault fault = faults.front();
    faults.pop_front();
    return fault;
}

// Applies the reply-stage faults before the reply is sealed; fault kinds handled at the answer
// stage pass through untouched.
void VirtualToken::Impl::FaultOnReply(const std::optional<Fault>& fault, uint8_t mtype, Reply* reply) {
    if (fault) {
        switch (fault->kind) {
            case FaultKind::kLinkStatus:
                // A refusal at the link level carries the status alone, as the token sends it.
                reply->linkStatus = uint16_t(fault->value);
                reply->payload = BareStatus(uint16_t(fault->value));
                break;
            case FaultKind::kStatusWord:
                if (reply->payload.size() >= 2) {
                    const std::vector<uint8_t> sw = BareStatus(uint16_t(fault->value));
                    // The status overwrites the last two payload bytes; a payload shorter than two
                    // bytes is left as it is.
                    std::copy(sw.begin(), sw.end(), reply->payload.end() - 2);
                }
                break;
            case FaultKind::kMalformedContinuation:
                // Announces five bytes and carries two.
                reply->payload = {kPieceTag, 0x05, 0x01, 0x02, 0x61, 0x00};
                break;
            case FaultKind::kEndlessContinuation:
                // Sets a flag rather than changing only this reply. Nothing here clears it, so
                // every later non-channel reply becomes a more-data answer.
                endlessContinuation = true;
                break;
            case FaultKind::kPublicKeySize:
                if (mtype == kMtypeChannel && reply->payload.size() >= 4) {
                    // A value of 0 means 2048 bits, written little-endian into the first four
                    // payload bytes of a channel reply.
                    const uint32_t bits = fault->value ? fault->value : 2048;
                    for (int i = 0; i < 4; ++i) reply->payload[size_t(i)] = uint8_t(bits >> (8 * i));
                }
                break;
            default:
                break;
        }
    }
    if (endlessContinuation && mtype != kMtypeChannel)
        reply->payload = EncodeApduAnswer(kPieceTag, std::vector<uint8_t>{0x00}, kSwMoreData);
}

// Returns false when nothing is to be sent; otherwise the answer and the length field may have
// been altered.
bool VirtualToken::Impl::FaultOnAnswer(const std::optional<Fault>& fault, std::vector<uint8_t>* answer,
                                       uint16_t* lengthField) {
    if (!fault) return true;
    switch (fault->kind) {
        case FaultKind::kNoAnswer:
            return false;
        case FaultKind::kShortAnswer:
            // Truncates to the fault's value, or to 15 when the value is 0, and sets the length
            // field to the new size.
            answer->resize(std::min<size_t>(answer->size(), fault->value ? fault->value : 15));
            *lengthField = uint16_t(answer->size());
            return true;
        case FaultKind::kBadMac:
            answer->back() ^= 0x5A;
            return true;
        case FaultKind::kUnplugAfterRequest:
            self.Unplug();
            return false;
        case FaultKind::kOversizedLength:
            *lengthField = uint16_t(fault->value ? fault->value : 0xFFFF);
            return true;
        default:
            return true;
    }
}

}  // namespace nqx::vtoken
