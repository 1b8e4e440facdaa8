/*
 * Counts text in narrow code-page bytes and keeps an edit box within a byte limit by restoring the
 * last text that fitted.
 */
#include "ansi_text_limit.h"

#include "text/code_page.h"

int AnsiByteLength(const wchar_t* text, UINT codePage) {
    if (!text || !*text) return 0;
    return static_cast<int>(nqx::text::WideToCodePage(text, codePage).size());
}

int KeepWithinAnsiBytes(CEdit& edit, CString& lastText, int maxBytes, UINT codePage) {
    CString text = edit.GetWindowText();
    int bytes = AnsiByteLength(text, codePage);
    if (bytes <= maxBytes) {
        lastText = text;
        return bytes;
    }
    // With a limit of 14 and 13 bytes held, typing a two-byte character gives 15, so the 13-byte
    // text returns whole.
    edit.SetWindowText(lastText);
    edit.SetSel(lastText.GetLength(), lastText.GetLength());  // also scrolls the caret into view
    return AnsiByteLength(lastText, codePage);
}
