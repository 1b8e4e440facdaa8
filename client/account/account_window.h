// The DuiLib base of an account window, with what every account window adds to it: running the
// closures its workers post back to it (RunWorker, RunCountdown).
#pragma once

#include "account_kit.h"

template <class Base>
class AccountWindow : public Base {
public:
    using Base::Base;

    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
        if (account::RunPosted(message, lParam)) {
            handled = TRUE;
            return 0;
        }
        return Base::HandleCustomMessage(message, wParam, lParam, handled);
    }
};
