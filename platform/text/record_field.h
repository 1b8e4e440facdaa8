// Text in fixed fields of binary records and C structures (a serial of 17 wide characters, an
// account of 64 bytes): copied in cut to fit and always terminated, read out up to the first NUL or
// the field's end, never past it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace nqx::text {

// Copies text into the field, cut to leave room for the terminator (never inside a surrogate pair
// for wide text), and fills the rest of the field with NULs so no old bytes stay behind. An empty
// field is left alone. True when the whole text fit.
bool CopyToField(std::span<wchar_t> field, std::wstring_view text);
bool CopyToField(std::span<char> field, std::string_view text);

// The text of a field: up to its first NUL, or all of it when a writer filled it to the end.
std::wstring_view FieldText(std::span<const wchar_t> field);
std::string_view FieldText(std::span<const char> field);

// The text of a possibly absent C string read at most maxUnits units far.
std::wstring_view BoundedText(const wchar_t* text, size_t maxUnits);
std::string_view BoundedText(const char* text, size_t maxUnits);

}  // namespace nqx::text
