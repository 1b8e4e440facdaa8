// Wiping typed and generated passwords: the bytes are overwritten before the memory goes back,
// so a password does not linger in freed heap blocks.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "afxwin.h"
#include "secret_wipe.h"

namespace book {

using secret::Wipe;

// Overwrites the edit box's text in place before emptying it.
inline void WipeEdit(CWnd& edit) {
    if (!::IsWindow(edit.GetSafeHwnd())) return;
    const int length = edit.GetWindowTextLength();
    if (length > 0) edit.SetWindowText(CString(L' ', length));
    edit.SetWindowText(L"");
}

// Owns a secret and wipes it when it goes.
template <class Text>
struct SecretText {
    Text value;
    SecretText() = default;
    // Takes the secret over and wipes what it was moved out of: a short text stays behind in it.
    explicit SecretText(Text&& from) : value(std::move(from)) { Wipe(from); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { Wipe(value); }
};

}  // namespace book
