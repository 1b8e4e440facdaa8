// Tips on paging the token's screen from the password-book page; its texts are in its skin. Both
// of its buttons end it with 1.
#pragma once

#include "basic_window.h"

class UIUpDownTipsWnd : public BasicWindow {
public:
    UIUpDownTipsWnd();

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;

private:
    bool OnButtonNotify(void* notification);

    DuiLib::CControlUI* m_pOK = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
};
