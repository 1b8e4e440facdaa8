/*
 * Implements CDuiString over a wiping wide string. Each replacement of the whole text goes through
 * Take, which overwrites the old characters before swapping in a buffer built apart, while appends
 * and case changes work in place. Null text pointers are read as empty text or rejected, and
 * out-of-range positions give an empty result, L'\0' or -1 rather than failing.
 */
#include "duilib/ui_string.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <string_view>

namespace DuiLib {

CDuiString::CDuiString() = default;
CDuiString::CDuiString(TCHAR ch) : text_(1, ch) {}
CDuiString::CDuiString(LPCTSTR text, int length) {
    Assign(text, length);
}
CDuiString::CDuiString(const CDuiString& other) = default;
// The characters are overwritten first, since a short text may sit in the object's own buffer,
// which no allocator wipes.
CDuiString::~CDuiString() {
    nqx::WipeAll(text_);
}

void CDuiString::Take(nqx::WipedWString&& next) {
    // next is built apart first (the new text may be a part of the old one); the old text goes
    // with its whole buffer, and so does what the swap leaves in next.
    nqx::WipeAll(text_);
    text_.swap(next);
    nqx::WipeAll(next);
}

CDuiString& CDuiString::operator=(const CDuiString& other) {
    if (this != &other) Take(nqx::WipedWString(other.text_));
    return *this;
}
CDuiString& CDuiString::operator=(LPCTSTR text) {
    Assign(text);
    return *this;
}
CDuiString& CDuiString::operator=(TCHAR ch) {
    Take(nqx::WipedWString(1, ch));
    return *this;
}

int CDuiString::GetLength() const {
    return static_cast<int>(text_.size());
}
bool CDuiString::IsEmpty() const {
    return text_.empty();
}
void CDuiString::Empty() {
    nqx::WipeAll(text_);
}
LPCTSTR CDuiString::GetData() const {
    return text_.c_str();
}
CDuiString::operator LPCTSTR() const {
    return text_.c_str();
}
TCHAR CDuiString::GetAt(int index) const {
    // Any out-of-range index, negative ones included, reads as L'\0' instead of touching the
    // buffer.
    return index >= 0 && index < GetLength() ? text_[index] : L'\0';
}
TCHAR CDuiString::operator[](int index) const {
    return GetAt(index);
}

void CDuiString::Append(LPCTSTR text) {
    if (text) text_ += text;
}
void CDuiString::Assign(LPCTSTR text, int length) {
    // A null pointer empties the string.
    if (!text) {
        Empty();
        return;
    }
    // A length longer than the text stops at its terminator.
    size_t n = std::wcslen(text);
    if (length >= 0 && static_cast<size_t>(length) < n) n = static_cast<size_t>(length);
    Take(nqx::WipedWString(text, n));
}
CDuiString CDuiString::operator+(const CDuiString& other) const {
    CDuiString r(*this);
    r.text_ += other.text_;
    return r;
}
CDuiString CDuiString::operator+(LPCTSTR text) const {
    CDuiString r(*this);
    r.Append(text);
    return r;
}
CDuiString& CDuiString::operator+=(const CDuiString& other) {
    text_ += other.text_;
    return *this;
}
CDuiString& CDuiString::operator+=(LPCTSTR text) {
    Append(text);
    return *this;
}
CDuiString& CDuiString::operator+=(TCHAR ch) {
    text_ += ch;
    return *this;
}

int CDuiString::Compare(LPCTSTR text) const {
    // A null argument compares as the empty text.
    return std::wcscmp(text_.c_str(), text ? text : L"");
}
int CDuiString::CompareNoCase(LPCTSTR text) const {
    return _wcsicmp(text_.c_str(), text ? text : L"");
}
bool CDuiString::operator==(LPCTSTR text) const {
    return Compare(text) == 0;
}
bool CDuiString::operator!=(LPCTSTR text) const {
    return Compare(text) != 0;
}
bool CDuiString::operator<(LPCTSTR text) const {
    return Compare(text) < 0;
}
bool CDuiString::operator<=(LPCTSTR text) const {
    return Compare(text) <= 0;
}
bool CDuiString::operator>(LPCTSTR text) const {
    return Compare(text) > 0;
}
bool CDuiString::operator>=(LPCTSTR text) const {
    return Compare(text) >= 0;
}

void CDuiString::MakeUpper() {
    for (auto& c : text_) c = static_cast<wchar_t>(std::towupper(c));
}
void CDuiString::MakeLower() {
    for (auto& c : text_) c = static_cast<wchar_t>(std::towlower(c));
}
CDuiString CDuiString::Left(int length) const {
    return Mid(0, length);
}
CDuiString CDuiString::Mid(int pos, int length) const {
    // A negative pos starts at 0. A pos at or past the end, or a zero length, gives empty. A
    // negative length takes the rest, and a long one stops at the end: "hello".Mid(1, 3) is "ell",
    // Mid(3, 9) is "lo".
    if (pos < 0) pos = 0;
    if (pos >= GetLength() || length == 0) return CDuiString();
    CDuiString part;
    part.text_.assign(text_, static_cast<size_t>(pos), length < 0 ? nqx::WipedWString::npos : length);
    return part;
}
CDuiString CDuiString::Right(int length) const {
    if (length <= 0) return CDuiString();
    // Counts back from the end: "hello".Right(3) starts at 2 for "llo", and any length over 5
    // starts at 0 for the whole text.
    int pos = GetLength() - length;
    return Mid(pos < 0 ? 0 : pos);
}
int CDuiString::Find(TCHAR ch, int pos) const {
    if (pos < 0 || pos > GetLength()) return -1;
    size_t at = text_.find(ch, static_cast<size_t>(pos));
    return at == nqx::WipedWString::npos ? -1 : static_cast<int>(at);
}
int CDuiString::Find(LPCTSTR text, int pos) const {
    // A pos equal to the length is accepted; only an empty pattern is found there.
    if (!text || pos < 0 || pos > GetLength()) return -1;
    size_t at = text_.find(text, static_cast<size_t>(pos));
    return at == nqx::WipedWString::npos ? -1 : static_cast<int>(at);
}
int CDuiString::ReverseFind(TCHAR ch) const {
    size_t at = text_.rfind(ch);
    return at == nqx::WipedWString::npos ? -1 : static_cast<int>(at);
}
int CDuiString::Replace(LPCTSTR from, LPCTSTR to) {
    // An empty pattern is refused: it would match at the same place each time, and the loop would
    // never advance.
    if (!from || !*from) return 0;
    const std::wstring_view with = to ? to : L"";
    const size_t fromLen = std::wcslen(from);
    // Built apart: a replace in place would leave the end of a longer text behind.
    nqx::WipedWString result;
    int count = 0;
    size_t done = 0;
    // Each match copies the text between the previous match's end and this one, then the
    // replacement: "aXbXc" with "X" to "--" gives count 2 and "a--b--c".
    for (size_t at = text_.find(from); at != nqx::WipedWString::npos; at = text_.find(from, done)) {
        result.append(text_, done, at - done).append(with);
        done = at + fromLen;
        ++count;
    }
    // Without a match the text stays as it is and is not rebuilt.
    if (count == 0) return 0;
    result.append(text_, done);
    Take(std::move(result));
    return count;
}

int CDuiString::Format(LPCTSTR format, ...) {
    if (!format) {
        Empty();
        return 0;
    }
    va_list args;
    va_start(args, format);
    va_list probe;
    // _vscwprintf uses up its va_list, so the length is measured on a copy and args stays fresh
    // for the real write.
    va_copy(probe, args);
    int needed = _vscwprintf(format, probe);
    va_end(probe);
    // A format the runtime rejects empties the string and returns 0.
    if (needed < 0) {
        va_end(args);
        Empty();
        return 0;
    }
    // One extra unit holds the terminator _vsnwprintf writes; the resize then drops it, leaving
    // exactly needed characters, which is also the count returned.
    nqx::WipedWString formatted(static_cast<size_t>(needed) + 1, L'\0');
    _vsnwprintf(formatted.data(), formatted.size(), format, args);
    va_end(args);
    formatted.resize(static_cast<size_t>(needed));
    Take(std::move(formatted));
    return needed;
}

}  // namespace DuiLib
