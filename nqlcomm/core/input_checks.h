// The input checks of the account and password windows. The rules are the library's own and
// are listed in the README.
#pragma once

#include <string_view>

namespace nqlcomm {

bool IsValidPassword(std::wstring_view text);
bool IsValidPhoneNumber(std::wstring_view text);
bool IsValidEmail(std::wstring_view text);
bool IsValidResetCode(std::wstring_view text);

}  // namespace nqlcomm
