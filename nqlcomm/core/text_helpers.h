// Small text helpers of the library: firmware version order, serial number display; hex is the
// shared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/hex.h"

namespace nqlcomm {

// Compares dotted firmware versions ("0.99.027") part by part as numbers; a missing part counts
// as 0, and text after a part's digits breaks ties ("1.2a" > "1.2"). Below 0, 0 or above 0.
int CompareFirmwareVersions(std::wstring_view a, std::wstring_view b);

// "1234567890ABCDEF" -> "1234 5678 90AB CDEF".
std::wstring FormatSerialGroups(std::wstring_view serial);

using nqx::text::FromHex;
using nqx::text::ToHex;

}  // namespace nqlcomm
