/*
 * CString keeps its text in the std::wstring s_. These members add the class library's behaviours:
 * narrow text converted through the code page, printf-style Format, substrings clamped to the
 * text, -1 for not found, and GetBuffer/ReleaseBuffer for writing straight into the storage.
 */
#include "mfc/cstring.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>

#include "text/code_page.h"

CString::CString(const char* ansiText) {
    // Null or empty narrow text leaves the string empty without calling the conversion.
    if (!ansiText || !*ansiText) return;
    s_ = nqx::text::AnsiToWide(ansiText);
}

void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring consumes a va_list, so the length is taken from a copy and args stays intact for
    // the real write.
    va_copy(measure, args);
    int n = _vscwprintf(format, measure);
    va_end(measure);
    // A negative count means the format failed, and the result is an empty string.
    if (n < 0) {
        s_.clear();
    } else {
        // One more character than measured leaves room for the terminator _vsnwprintf writes; the
        // resize then drops it.
        std::wstring out(static_cast<size_t>(n) + 1, L'\0');
        _vsnwprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
        s_ = std::move(out);
    }
    va_end(args);
}

int CString::Find(const wchar_t* what, int start) const {
    if (start < 0 || !what) return -1;
    // A start past the end also gives -1, because find then returns npos.
    size_t pos = s_.find(what, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(wchar_t ch, int start) const {
    if (start < 0) return -1;
    size_t pos = s_.find(ch, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    // A count at or beyond the length returns the whole string.
    if (static_cast<size_t>(count) >= s_.size()) return *this;
    return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    // A start past the end gives empty, a negative count takes the rest, and substr clips a count
    // that runs too far: "abcdef".Mid(2, 10) gives "cdef".
    if (static_cast<size_t>(first) >= s_.size()) return CString();
    if (count < 0) return CString(s_.substr(static_cast<size_t>(first)));
    return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString& CString::Trim() {
    size_t begin = 0;
    while (begin < s_.size() && std::iswspace(s_[begin])) ++begin;
    size_t end = s_.size();
    while (end > begin && std::iswspace(s_[end - 1])) --end;
    s_ = s_.substr(begin, end - begin);
    return *this;
}

CString& CString::MakeLower() {
    for (auto& c : s_) c = static_cast<wchar_t>(std::towlower(c));
    return *this;
}

CString& CString::MakeUpper() {
    for (auto& c : s_) c = static_cast<wchar_t>(std::towupper(c));
    return *this;
}

int CString::Replace(const wchar_t* oldText, const wchar_t* newText) {
    if (!oldText || !*oldText) return 0;
    std::wstring from(oldText), to(newText ? newText : L"");
    int count = 0;
    // Searching resumes after the inserted text, so new text that contains the old text is not
    // replaced again. For example, "aa" with "a" replaced by "aa" becomes "aaaa" and returns 2.
    for (size_t pos = s_.find(from); pos != std::wstring::npos; pos = s_.find(from, pos + to.size())) {
        s_.replace(pos, from.size(), to);
        ++count;
    }
    return count;
}

wchar_t* CString::GetBuffer(int minLength) {
    // The buffer only grows, never shrinks, and the added characters are zero. The pointer stays
    // valid until s_ next changes size.
    if (minLength > 0 && s_.size() < static_cast<size_t>(minLength))
        s_.resize(static_cast<size_t>(minLength));
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        // A negative length measures up to the first null, which is the text a Win32 call wrote
        // into the buffer.
        s_.resize(std::wcslen(s_.c_str()));
    } else if (static_cast<size_t>(newLength) <= s_.size()) {
        s_.resize(static_cast<size_t>(newLength));
    }
}
