// Colours shared by the book's dialogs.
#pragma once

#include "button_ex.h"

namespace book {

inline constexpr COLORREF kHintRed = RGB(220, 20, 60);

}  // namespace book
