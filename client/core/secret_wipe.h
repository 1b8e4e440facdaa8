// Wiping typed and generated secrets: the characters are overwritten before the memory goes back,
// so a password or check code does not linger in freed heap blocks.
#pragma once

#include <windows.h>

#include <string>

#include "afxwin.h"

namespace secret {

inline void Wipe(std::wstring& text) {
    if (!text.empty()) ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

inline void Wipe(std::string& text) {
    if (!text.empty()) ::SecureZeroMemory(text.data(), text.size());
    text.clear();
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
