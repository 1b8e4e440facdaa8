// Small text helpers of the library: firmware version order, serial number display, hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nqlcomm {

// Compares dotted firmware versions ("0.99.027") part by part as numbers; a missing part counts
// as 0, and text after a part's digits breaks ties ("1.2a" > "1.2"). Below 0, 0 or above 0.
int CompareFirmwareVersions(std::wstring_view a, std::wstring_view b);

// "1234567890ABCDEF" -> "1234 5678 90AB CDEF".
std::wstring FormatSerialGroups(std::wstring_view serial);

// Upper-case hex, two digits per byte.
std::string ToHex(std::span<const uint8_t> bytes);
// Accepts either case; nullopt for an odd length or a character that is not a hex digit.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

}  // namespace nqlcomm
