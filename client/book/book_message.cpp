/*
 * Formats a status code into a message text through a fixed 512-character buffer for the book's
 * dialogs.
 */
#include "book_message.h"

#include <cwchar>

namespace book {

CString WithCode(const wchar_t* format, uint32_t status) {
    wchar_t text[512];
    std::swprintf(text, 512, format, static_cast<unsigned>(status));
    return CString(text);
}

}  // namespace book
