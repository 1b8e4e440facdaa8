// CDuiString: the library's wide string. Every member is defined inside DuiLib.dll, so its memory
// is always allocated and released by the same module.
#pragma once

#include <windows.h>

#include <string>

#include "duilib/duilib_export.h"

namespace DuiLib {

class UILIB_API CDuiString {
public:
    CDuiString();
    CDuiString(TCHAR ch);
    CDuiString(LPCTSTR text, int length = -1);
    CDuiString(const CDuiString& other);
    ~CDuiString();

    CDuiString& operator=(const CDuiString& other);
    CDuiString& operator=(LPCTSTR text);
    CDuiString& operator=(TCHAR ch);

    int GetLength() const;
    bool IsEmpty() const;
    void Empty();
    LPCTSTR GetData() const;
    operator LPCTSTR() const;
    TCHAR GetAt(int index) const;
    TCHAR operator[](int index) const;

    void Append(LPCTSTR text);
    void Assign(LPCTSTR text, int length = -1);
    CDuiString operator+(const CDuiString& other) const;
    CDuiString operator+(LPCTSTR text) const;
    CDuiString& operator+=(const CDuiString& other);
    CDuiString& operator+=(LPCTSTR text);
    CDuiString& operator+=(TCHAR ch);

    bool operator==(LPCTSTR text) const;
    bool operator!=(LPCTSTR text) const;
    bool operator<(LPCTSTR text) const;
    bool operator<=(LPCTSTR text) const;
    bool operator>(LPCTSTR text) const;
    bool operator>=(LPCTSTR text) const;
    int Compare(LPCTSTR text) const;
    int CompareNoCase(LPCTSTR text) const;

    void MakeUpper();
    void MakeLower();
    CDuiString Left(int length) const;
    CDuiString Mid(int pos, int length = -1) const;
    CDuiString Right(int length) const;
    int Find(TCHAR ch, int pos = 0) const;
    int Find(LPCTSTR text, int pos = 0) const;
    int ReverseFind(TCHAR ch) const;
    int Replace(LPCTSTR from, LPCTSTR to);

    // printf-style formatting with the Windows runtime's rules (%s is wide text here).
    int Format(LPCTSTR format, ...);

private:
    std::wstring text_;
};

// A skin named by file name or by resource number.
class UILIB_API STRINGorID {
public:
    STRINGorID(LPCTSTR text) : m_lpstr(text) {}
    STRINGorID(UINT id) : m_lpstr(MAKEINTRESOURCE(id)) {}
    LPCTSTR m_lpstr;
};

}  // namespace DuiLib
