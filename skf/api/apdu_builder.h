// Commands in the library's form: CLA INS P1 P2, Lc and Le as u16 little-endian, then the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/command_table.h"

namespace nqx::skf {

// Nothing when the data do not fit a 16-bit Lc.
std::optional<std::vector<uint8_t>> BuildApdu(const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                                              std::span<const uint8_t> data, uint16_t le);

}  // namespace nqx::skf
