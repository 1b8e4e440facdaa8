/*
 * One template writes text into a fixed field and another reads up to the first NUL within a
 * bound. The public overloads only forward to them for wchar_t and char. Writing cuts the text to
 * the room before the terminator and steps back over a trailing lead surrogate in wide text. It
 * then NUL-fills the rest of the field.
 */
#include "text/record_field.h"

#include <algorithm>

namespace nqx::text {
namespace {

bool IsLeadSurrogate(wchar_t c) {
    // With a 4-byte wchar_t the text is UTF-32 and has no surrogates, so this is always false.
    return sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF;
}

template <class Char>
bool CopyFitting(std::span<Char> field, std::basic_string_view<Char> text) {
    if (field.empty()) return false;
    // Text ends at an embedded NUL the way a C string would.
    text = text.substr(0, std::min(text.size(), text.find(Char(0))));
    // Room is the field less its terminator: a field of 5 holds at most 4 units of "ABCDE".
    size_t n = std::min(text.size(), field.size() - 1);
    if constexpr (std::is_same_v<Char, wchar_t>) {
        // Only when the text was cut: a field of 3 with "a" and a pair gives n=2, with the lead
        // surrogate last, so n drops to 1 and the field holds "a".
        if (n < text.size() && n > 0 && IsLeadSurrogate(text[n - 1])) --n;
    }
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + static_cast<ptrdiff_t>(n), field.end(), Char(0));
    // True when nothing was cut; text that ends at an embedded NUL counts as whole.
    return n == text.size();
}

template <class Char>
std::basic_string_view<Char> UpToNul(const Char* text, size_t maxUnits) {
    // A null pointer reads as empty text.
    if (!text) return {};
    size_t n = 0;
    while (n < maxUnits && text[n] != Char(0)) ++n;
    return {text, n};
}

}  // namespace

bool CopyToField(std::span<wchar_t> field, std::wstring_view text) {
    return CopyFitting(field, text);
}

bool CopyToField(std::span<char> field, std::string_view text) {
    return CopyFitting(field, text);
}

std::wstring_view FieldText(std::span<const wchar_t> field) {
    return UpToNul(field.data(), field.size());
}

std::string_view FieldText(std::span<const char> field) {
    return UpToNul(field.data(), field.size());
}

std::wstring_view BoundedText(const wchar_t* text, size_t maxUnits) {
    return UpToNul(text, maxUnits);
}

std::string_view BoundedText(const char* text, size_t maxUnits) {
    return UpToNul(text, maxUnits);
}

}  // namespace nqx::text
