// CString: the class library's wide string, a value type over std::wstring that converts to
// LPCWSTR where the Win32 API wants one. Narrow text is taken in the system's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(const wchar_t* text) : s_(text ? text : L"") {}
    CString(const wchar_t* text, int length)
        : s_(text ? std::wstring(text, static_cast<size_t>(length)) : L"") {}
    CString(wchar_t ch, int repeat = 1) : s_(static_cast<size_t>(repeat), ch) {}
    CString(const std::wstring& text) : s_(text) {}
    explicit CString(const char* ansiText);

    operator LPCWSTR() const { return s_.c_str(); }
    LPCWSTR GetString() const { return s_.c_str(); }
    const std::wstring& str() const { return s_; }

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    wchar_t GetAt(int index) const { return s_.at(static_cast<size_t>(index)); }
    wchar_t operator[](int index) const { return GetAt(index); }

    // Printf-style formatting; the result replaces the contents.
    void Format(const wchar_t* format, ...);
    int Compare(const wchar_t* other) const { return s_.compare(other ? other : L""); }
    int Find(const wchar_t* what, int start = 0) const;
    int Find(wchar_t ch, int start = 0) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first, int count = -1) const;
    CString& Trim();
    CString& MakeLower();
    CString& MakeUpper();
    int Replace(const wchar_t* oldText, const wchar_t* newText);

    // A writable buffer of at least minLength characters; ReleaseBuffer trims the string to its
    // first terminator (or to newLength when given).
    wchar_t* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    CString& operator=(const wchar_t* text) {
        s_ = text ? text : L"";
        return *this;
    }
    CString& operator+=(const CString& other) {
        s_ += other.s_;
        return *this;
    }
    CString& operator+=(const wchar_t* text) {
        if (text) s_ += text;
        return *this;
    }
    CString& operator+=(wchar_t ch) {
        s_ += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const wchar_t* b) { return CString(a.s_ + (b ? b : L"")); }
    friend CString operator+(const wchar_t* a, const CString& b) { return CString((a ? a : L"") + b.s_); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.s_ == (b ? b : L""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
    friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

private:
    std::wstring s_;
};
