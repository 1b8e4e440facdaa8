// A yes/no question whose title and question are in its skin. OK writes 1 into the caller's
// answer, Cancel and the close button write 0; every one of them ends it with 1. Closed without
// them (Escape), it leaves the answer as the caller set it.
#pragma once

#include "basic_window.h"
#include "popups/skinned_window.h"

class UIYes_or_NoWnd : public popups::SkinnedWindow<BasicWindow> {
public:
    // answer is the caller's (may be null).
    explicit UIYes_or_NoWnd(int* answer);

    void InitWindow() override;

private:
    bool OnButtonNotify(void* notification);

    int* m_pAnswer;
    DuiLib::CControlUI* m_pInfo = nullptr;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pOK = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
    DuiLib::CControlUI* m_pCancel = nullptr;
};
