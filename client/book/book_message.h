// The client message box as the book's dialogs show it; a dialog's Message member is virtual so
// that tests can read what the user would see.
#pragma once

#include <cstdint>

#include "dialog_msg_box.h"

namespace book {

inline INT_PTR ShowClientMessage(HWND owner, const CString& text, const CString& title, UINT type,
                                 UINT icon) {
    CDialog_MsgBox box;
    return box.ShowMsg(owner, text, title, type, icon);
}

// "...0x%08X" with the status in eight upper-case hexadecimal digits.
CString WithCode(const wchar_t* format, uint32_t status);

}  // namespace book
