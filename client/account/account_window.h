// The DuiLib bases of the account windows, with what every account window adds to its base: its
// skin in the client's skin folder, and the work it runs off its thread, whose replies are dropped
// once the window is destroyed.
//
// Which thread that work runs on is fixed by the base a window is built on, never chosen per call:
//  - AccountWindow: a window whose work touches the token (or its state). It can only be made with
//    the DeviceContext, and its Tasks() run on the token's sequence, in order behind any other token
//    work. It has no way to start work on a fresh thread, where the token's state must not change.
//  - CloudAccountWindow: a window whose work is only the cloud's. Its Tasks() run on threads of
//    their own, so that a key wait on the token never holds it.
// Countdowns of both tick on threads of their own (window_threads.h) and carry nothing else.
#pragma once

#include <utility>

#include "account_kit.h"
#include "device_context.h"
#include "popups/popup_controls.h"
#include "window_threads.h"

namespace account {

template <class Base>
class SkinnedAccountWindow : public Base {
public:
    using Base::Base;

    DuiLib::CDuiString GetSkinFolder() override { return popups::kClientSkinFolder; }

    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
        DropWork();
        m_countdowns.DropPending();
        return Base::OnDestroy(message, wParam, lParam, handled);
    }

protected:
    Countdowns& CountdownTasks() { return m_countdowns; }

private:
    virtual void DropWork() = 0;
    Countdowns m_countdowns;
};

}  // namespace account

template <class Base>
class AccountWindow : public account::SkinnedAccountWindow<Base> {
public:
    template <class... Args>
    explicit AccountWindow(DeviceContext& device, Args&&... args)
        : account::SkinnedAccountWindow<Base>(std::forward<Args>(args)...), m_tasks(device.Runner()) {}

protected:
    SequenceTasks& Tasks() { return m_tasks; }
    const SequenceTasks& Tasks() const { return m_tasks; }

private:
    void DropWork() override { m_tasks.DropPending(); }
    SequenceTasks m_tasks;
};

template <class Base>
class CloudAccountWindow : public account::SkinnedAccountWindow<Base> {
public:
    using account::SkinnedAccountWindow<Base>::SkinnedAccountWindow;

protected:
    WindowTasks& Tasks() { return m_tasks; }
    const WindowTasks& Tasks() const { return m_tasks; }

private:
    void DropWork() override { m_tasks.DropPending(); }
    WindowTasks m_tasks;
};
