// Text protected for the current Windows user with the system's data protection, written as
// hexadecimal text so that it fits an INI value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::prefstore {

// The protected form of `clear` as upper-case hexadecimal; nullopt when protection fails.
std::optional<std::string> ProtectToHex(std::string_view clear);

// The clear text of a value made by ProtectToHex; nullopt when `hex` is not hexadecimal text or
// does not unprotect for this user.
std::optional<std::string> UnprotectHex(std::string_view hex);

}  // namespace nqx::prefstore
