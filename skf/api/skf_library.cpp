/*
 * Holds the library's token access and its handle table. Send frames a request from a command row
 * and passes it to the token access; a request that cannot be framed is answered as kNotSendable
 * and never reaches the token. EnumNames implements the length protocol shared by the name lists.
 */
#include "skf_library.h"

#include <cstring>

#include "apdu_builder.h"

namespace nqx::skf {

SkfLibrary::SkfLibrary(std::unique_ptr<TokenAccess> access) : access_(std::move(access)) {}

// One instance per process, built on the first call over the process's token link. C++ makes that
// first construction thread-safe.
SkfLibrary& SkfLibrary::Process() {
    static SkfLibrary library(MakeLinkAccess(link::TokenLink::Process()));
    return library;
}

ApduReply SkfLibrary::Send(DeviceHandle device, const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                           std::span<const uint8_t> data, uint16_t le, Protection protection) {
    const auto apdu = BuildApdu(command, p1, p2, data, le);
    if (!apdu) return {ApduStatus::kNotSendable, 0, {}};
    return access_->Exchange(device, *apdu, protection);
}

ULONG SkfLibrary::EnumNames(DeviceHandle device, const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                            std::span<const uint8_t> data, LPSTR names, ULONG* size) {
    if (!size) return SAR_INVALIDHANDLEERR;
    // Le is the caller's size capped at 0xFFFF, so a size of 70000 asks for 65535 bytes.
    const uint16_t le = *size > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(*size);
    const ApduReply reply = Send(device, command, p1, p2, data, le);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // With a null buffer only the answer's length is reported.
    if (names) {
        if (reply.data.size() > *size) {
            *size = ULONG(reply.data.size());
            return SAR_BUFFER_TOO_SMALL;
        }
        std::memcpy(names, reply.data.data(), reply.data.size());
    }
    *size = ULONG(reply.data.size());
    return SAR_OK;
}

}  // namespace nqx::skf
