// The DuiLib base of an account window, with what every account window adds to it: its skin in the
// client's skin folder, and the work it runs off its thread (RunWorker, RunCountdown), whose
// replies are dropped once the window is destroyed.
#pragma once

#include "account_kit.h"
#include "popups/popup_controls.h"
#include "threading/window_tasks.h"

template <class Base>
class AccountWindow : public Base {
public:
    using Base::Base;

    DuiLib::CDuiString GetSkinFolder() override { return popups::kClientSkinFolder; }

    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
        m_tasks.DropPending();
        return Base::OnDestroy(message, wParam, lParam, handled);
    }

protected:
    WindowTasks& Tasks() { return m_tasks; }
    const WindowTasks& Tasks() const { return m_tasks; }

private:
    WindowTasks m_tasks;
};
