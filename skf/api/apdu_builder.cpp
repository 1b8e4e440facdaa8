/*
 * Packs a command's CLA and INS with P1, P2, a 16-bit little-endian Lc and Le, then the data; for
 * example, 300 data bytes give Lc bytes 2C 01.
 */
#include "apdu_builder.h"

#include "base/byte_writer.h"

namespace nqx::skf {

std::optional<std::vector<uint8_t>> BuildApdu(const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                                              std::span<const uint8_t> data, uint16_t le) {
    if (data.size() > 0xFFFF) return std::nullopt;
    ByteWriter w;
    w.WriteU8(command.sendCla);
    w.WriteU8(command.ins);
    w.WriteU8(p1);
    w.WriteU8(p2);
    w.WriteU16Le(uint16_t(data.size()));
    w.WriteU16Le(le);
    w.WriteBytes(data);
    return w.Take();
}

}  // namespace nqx::skf
