#include "ansi_text_limit.h"

int AnsiByteLength(const wchar_t* text, UINT codePage) {
    if (!text || !*text) return 0;
    int n = ::WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    return n > 0 ? n - 1 : 0;
}

int KeepWithinAnsiBytes(CEdit& edit, CString& lastText, int maxBytes, UINT codePage) {
    CString text = edit.GetWindowText();
    int bytes = AnsiByteLength(text, codePage);
    if (bytes <= maxBytes) {
        lastText = text;
        return bytes;
    }
    edit.SetWindowText(lastText);
    edit.SetSel(lastText.GetLength(), lastText.GetLength());  // also scrolls the caret into view
    return AnsiByteLength(lastText, codePage);
}
