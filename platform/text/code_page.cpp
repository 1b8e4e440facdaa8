/*
 * Wraps MultiByteToWideChar and WideCharToMultiByte in two calls each: one to measure, one to
 * convert into a buffer of exactly that size. The lenient forms return an empty string on any
 * failure. The strict forms add the flags that make invalid or unmappable characters fail, and
 * return nullopt. The field forms combine these with CopyToField and FieldText. The narrow field
 * writer re-encodes ever shorter text until it fits.
 */
#include "text/code_page.h"

#include <algorithm>
#include <climits>

#include "text/record_field.h"

namespace nqx::text {

std::wstring CodePageToWide(std::string_view text, UINT codePage) {
    // The APIs take an int length, so longer text is refused. Empty text returns at once, because
    // these APIs treat a zero length as an error.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    // The second call must produce exactly the measured count; anything else counts as failure.
    if (::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n) != n) return {};
    return wide;
}

std::string WideToCodePage(std::wstring_view text, UINT codePage) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string narrow(static_cast<size_t>(n), '\0');
    if (::WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), n, nullptr, nullptr) != n)
        return {};
    return narrow;
}

std::optional<std::wstring> CodePageToWideStrict(std::string_view text, UINT codePage) {
    // Unlike the lenient forms, empty input here is a success, distinct from a failed conversion.
    if (text.empty()) return std::wstring();
    if (text.size() > INT_MAX) return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n) != n)
        return std::nullopt;
    return wide;
}

std::optional<std::string> WideToCodePageStrict(std::wstring_view text, UINT codePage) {
    if (text.empty()) return std::string();
    // The bound leaves room for several output bytes per unit, so the byte count still fits the
    // int the API returns.
    if (text.size() > INT_MAX / 4) return std::nullopt;
    const int size = static_cast<int>(text.size());
    if (codePage == CP_UTF8) {
        // UTF-8 takes no default character: its strict form is the invalid-character flag.
        const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0,
                                            nullptr, nullptr);
        if (n <= 0) return std::nullopt;
        std::string narrow(static_cast<size_t>(n), '\0');
        if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), n, nullptr,
                                  nullptr) != n)
            return std::nullopt;
        return narrow;
    }
    BOOL usedDefault = FALSE;
    // For other code pages, usedDefault reports any character replaced by the default one.
    // WC_NO_BEST_FIT_CHARS stops look-alike substitutes, so those characters fail too. For
    // example, "a\U0001F600" in 936 is refused.
    const int n = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                                        nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string narrow(static_cast<size_t>(n), '\0');
    if (::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, narrow.data(), n, nullptr,
                              &usedDefault) != n ||
        usedDefault) {
        return std::nullopt;
    }
    return narrow;
}

bool WideToCodePageField(std::span<char> field, std::wstring_view text, UINT codePage) {
    if (field.empty()) return false;
    // Text ends at an embedded NUL, as a C string would.
    text = text.substr(0, std::min(text.size(), text.find(L'\0')));
    const size_t room = field.size() - 1;
    // Every unit but half a surrogate pair gives at least one byte: more units than twice the room
    // can never fit, so the search below stays short whatever the text's length.
    std::wstring_view part = text.substr(0, std::min(text.size(), room * 2 + 2));
    std::string narrow = WideToCodePage(part, codePage);
    // Drops one character from the end, both units of a surrogate pair, and re-encodes until the
    // bytes fit. Cutting whole characters means a double-byte character is not split. For example,
    // L"张三" in a 4-byte field (room 3) encodes to 4 bytes, so 三 is dropped, leaving 2 bytes.
    while (narrow.size() > room && !part.empty()) {
        size_t cut = part.size() - 1;
        if (cut > 0 && part[cut] >= 0xDC00 && part[cut] <= 0xDFFF && part[cut - 1] >= 0xD800 &&
            part[cut - 1] <= 0xDBFF)
            --cut;
        part = part.substr(0, cut);
        narrow = WideToCodePage(part, codePage);
    }
    CopyToField(field, narrow);
    // Compares wide units against the NUL-cut text, so it is true only when neither the first
    // slice nor the loop dropped anything.
    return part.size() == text.size();
}

std::wstring CodePageFieldToWide(std::span<const char> field, UINT codePage) {
    return CodePageToWide(FieldText(field), codePage);
}

bool CodePageToWideField(std::span<wchar_t> field, std::string_view text, UINT codePage) {
    // Converted whole first; CopyToField then cuts the wide result and does not split a surrogate
    // pair.
    return CopyToField(field, CodePageToWide(text, codePage));
}

}  // namespace nqx::text
