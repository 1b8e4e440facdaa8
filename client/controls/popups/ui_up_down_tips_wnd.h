// Tips on paging the token's screen from the password-book page; its texts are in its skin. Both
// of its buttons end it with 1.
#pragma once

#include "basic_window.h"
#include "popups/skinned_window.h"

class UIUpDownTipsWnd : public popups::SkinnedWindow<BasicWindow> {
public:
    UIUpDownTipsWnd();

    void InitWindow() override;

private:
    bool OnButtonNotify(void* notification);

    DuiLib::CControlUI* m_pOK = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
};
