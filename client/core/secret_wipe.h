// Wiping typed and generated secrets: the characters are overwritten before the memory goes back,
// so a password or check code does not linger in freed heap blocks.
#pragma once

#include <windows.h>

#include <string>

#include "afxwin.h"
#include "base/wiping_allocator.h"

namespace secret {

// The whole buffer, not only the text's length: a string that was moved from, or that took a
// shorter text, keeps the old characters past its end (a short one inside the object itself).
template <class Char>
void Wipe(std::basic_string<Char>& text) {
    nqx::WipeAll(text);
}

inline void Wipe(CString& text) {
    const int length = text.GetLength();
    if (length > 0) {
        wchar_t* buffer = text.GetBuffer(length);
        ::SecureZeroMemory(buffer, static_cast<size_t>(length) * sizeof(wchar_t));
        text.ReleaseBuffer(0);
    }
    text.Empty();
}

}  // namespace secret
