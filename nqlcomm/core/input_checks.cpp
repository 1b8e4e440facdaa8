#include "input_checks.h"

#include <cstddef>

namespace nqlcomm {
namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsEmailLocalChar(wchar_t c) {
    return IsLetter(c) || IsDigit(c) || c == L'.' || c == L'_' || c == L'%' || c == L'+' || c == L'-';
}

// One label of a domain name: letters, digits and inner hyphens, 1 to 63 characters.
bool IsDomainLabel(std::wstring_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == L'-' || label.back() == L'-') return false;
    for (wchar_t c : label) {
        if (!IsLetter(c) && !IsDigit(c) && c != L'-') return false;
    }
    return true;
}

}  // namespace

// 6 to 20 visible ASCII characters (no blanks, no control or non-ASCII characters): the token
// takes the password as single bytes, so only characters every keyboard layout can type.
bool IsValidPassword(std::wstring_view text) {
    if (text.size() < 6 || text.size() > 20) return false;
    for (wchar_t c : text) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// A mainland mobile number: 11 digits, "1" followed by 3 to 9.
bool IsValidPhoneNumber(std::wstring_view text) {
    if (text.size() != 11 || text[0] != L'1' || text[1] < L'3' || text[1] > L'9') return false;
    for (wchar_t c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// local@domain: the local part 1 to 64 of letters, digits and ._%+- without leading, trailing or
// doubled dots; the domain two or more labels, the last one letters only (at least two); 254
// characters at most.
bool IsValidEmail(std::wstring_view text) {
    if (text.size() > 254) return false;
    const size_t at = text.find(L'@');
    if (at == std::wstring_view::npos || text.find(L'@', at + 1) != std::wstring_view::npos) return false;
    const std::wstring_view local = text.substr(0, at);
    std::wstring_view domain = text.substr(at + 1);
    if (local.empty() || local.size() > 64 || local.front() == L'.' || local.back() == L'.') return false;
    if (local.find(L"..") != std::wstring_view::npos) return false;
    for (wchar_t c : local) {
        if (!IsEmailLocalChar(c)) return false;
    }
    size_t labels = 0;
    std::wstring_view last;
    while (true) {
        const size_t dot = domain.find(L'.');
        last = domain.substr(0, dot);
        if (!IsDomainLabel(last)) return false;
        ++labels;
        if (dot == std::wstring_view::npos) break;
        domain.remove_prefix(dot + 1);
    }
    if (labels < 2 || last.size() < 2) return false;
    for (wchar_t c : last) {
        if (!IsLetter(c)) return false;
    }
    return true;
}

// The reset code the token shows: exactly 8 digits.
bool IsValidResetCode(std::wstring_view text) {
    if (text.size() != 8) return false;
    for (wchar_t c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

}  // namespace nqlcomm
