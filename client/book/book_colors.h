// Colours shared by the book's dialogs.
#pragma once

#include "button_ex.h"

namespace book {

inline constexpr COLORREF kHintRed = RGB(220, 20, 60);

// The message box's Cancel button: black text and border, white on hover and press, grey disabled.
inline void SetCancelColours(CButtonEx& button) {
    const COLORREF colours[8] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x999999,
                                 0x000000, 0xFFFFFF, 0xFFFFFF, 0x999999};
    for (int i = 0; i < 4; ++i) {
        button.m_crFill[i] = colours[i];
        button.m_crText[i] = colours[4 + i];
    }
}

}  // namespace book
