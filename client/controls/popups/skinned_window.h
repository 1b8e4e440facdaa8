// The identity a client window gives DuiLib: its window class, the client's skin folder and its
// skin file, fixed when it is made. Base is BasicWindow or a window derived from it.
#pragma once

#include <utility>

#include "duilib/UIlib.h"
#include "popups/popup_controls.h"

namespace popups {

template <typename Base>
class SkinnedWindow : public Base {
public:
    template <typename... BaseArgs>
    SkinnedWindow(const wchar_t* className, const wchar_t* skinFile, BaseArgs&&... baseArgs)
        : Base(std::forward<BaseArgs>(baseArgs)...), className_(className), skinFile_(skinFile) {}

    LPCTSTR GetWindowClassName() const override { return className_; }
    DuiLib::CDuiString GetSkinFolder() override { return kClientSkinFolder; }
    DuiLib::CDuiString GetSkinFile() override { return skinFile_; }

private:
    const wchar_t* className_;
    const wchar_t* skinFile_;
};

}  // namespace popups
