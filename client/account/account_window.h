// The DuiLib base of an account window, with what every account window adds to it: its skin in the
// client's skin folder, and the work it runs off its thread (RunWorker, RunCountdown), whose
// replies are dropped once the window is destroyed.
//
// A window whose work touches the token (or its state) is made with the DeviceContext: its work
// then runs on the token's sequence, in order behind any other token work. A window whose work is
// only the cloud's runs it on threads of its own, so that a key wait on the token never holds it.
// Countdowns always run on threads of their own: they would hold the sequence for minutes.
#pragma once

#include <memory>
#include <utility>

#include "account_kit.h"
#include "device_context.h"
#include "popups/popup_controls.h"
#include "threading/window_tasks.h"

template <class Base>
class AccountWindow : public Base {
public:
    using Base::Base;
    template <class... Args>
    explicit AccountWindow(DeviceContext& device, Args&&... args)
        : Base(std::forward<Args>(args)...), m_tasks(std::make_unique<WindowTasks>(device.Runner())) {}

    DuiLib::CDuiString GetSkinFolder() override { return popups::kClientSkinFolder; }

    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
        m_tasks->DropPending();
        m_countdowns.DropPending();
        return Base::OnDestroy(message, wParam, lParam, handled);
    }

protected:
    WindowTasks& Tasks() { return *m_tasks; }
    const WindowTasks& Tasks() const { return *m_tasks; }
    WindowTasks& CountdownTasks() { return m_countdowns; }

private:
    std::unique_ptr<WindowTasks> m_tasks = std::make_unique<WindowTasks>();
    WindowTasks m_countdowns;
};
