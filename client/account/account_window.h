// The DuiLib base of an account window, with what every account window adds to it: its skin in the
// client's skin folder, and running the closures its workers post back to it (RunWorker,
// RunCountdown).
#pragma once

#include "account_kit.h"
#include "popups/popup_controls.h"

template <class Base>
class AccountWindow : public Base {
public:
    using Base::Base;

    DuiLib::CDuiString GetSkinFolder() override { return popups::kClientSkinFolder; }

    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
        if (account::RunPosted(message, lParam)) {
            handled = TRUE;
            return 0;
        }
        return Base::HandleCustomMessage(message, wParam, lParam, handled);
    }
};
