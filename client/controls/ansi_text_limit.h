// Input lengths are counted in bytes of the text's narrow form in the system's ANSI code page (a
// Chinese character counts two under the Chinese code page).
#pragma once

#include <windows.h>

#include "afxwin.h"

// Bytes of the text in the code page.
int AnsiByteLength(const wchar_t* text, UINT codePage = CP_ACP);

// Keeps an edit box within maxBytes: call it from the box's EN_CHANGE handler with the last text
// that fitted. A text within the limit becomes the new last text; a longer one is replaced by the
// last text, with the caret after its last character and scrolled into view. Returns the byte
// length of what the box holds afterwards (for a "%d/14" counter).
int KeepWithinAnsiBytes(CEdit& edit, CString& lastText, int maxBytes, UINT codePage = CP_ACP);
