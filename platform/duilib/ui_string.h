// CDuiString: the library's wide string. Every member is defined inside DuiLib.dll, so its memory
// is always allocated and released by the same module.
//
// Its characters are overwritten before their memory is given back or reused for a shorter text:
// the fields' texts are CDuiStrings, and a password or check code typed into one must not outlive
// the field's clearing, in freed blocks or in the tail of a buffer that now holds "".
#pragma once

#include <windows.h>

#include <string>

#include "base/wiping_allocator.h"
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
    // Takes next's text; the text it held is overwritten.
    void Take(nqx::WipedWString&& next);

    // Heap buffers are overwritten by the allocator; the characters held inside the object (a
    // short text) and a buffer's used part before reuse by the members (see Take).
    nqx::WipedWString text_;
};

// A skin named by file name or by resource number.
class UILIB_API STRINGorID {
public:
    STRINGorID(LPCTSTR text) : m_lpstr(text) {}
    STRINGorID(UINT id) : m_lpstr(MAKEINTRESOURCE(id)) {}
    LPCTSTR m_lpstr;
};

}  // namespace DuiLib
