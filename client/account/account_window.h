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

#include "account_kit.h"
#include "device_context.h"
#include "popups/popup_controls.h"
#include "window_threads.h"

namespace account {

// What both kinds of window share; WorkTasks is where its Tasks() run. Only the two kinds below make
// one, each with the one place its work may run.
template <class Base, class WorkTasks>
class SkinnedAccountWindow : public Base {
public:
    DuiLib::CDuiString GetSkinFolder() override { return popups::kClientSkinFolder; }

    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
        m_tasks.DropPending();
        m_countdowns.DropPending();
        return Base::OnDestroy(message, wParam, lParam, handled);
    }

protected:
    SkinnedAccountWindow() = default;
    explicit SkinnedAccountWindow(JobQueueThread& sequence) : m_tasks(sequence) {}

    WorkTasks& Tasks() { return m_tasks; }
    const WorkTasks& Tasks() const { return m_tasks; }
    Countdowns& CountdownTasks() { return m_countdowns; }

private:
    WorkTasks m_tasks;
    Countdowns m_countdowns;
};

}  // namespace account

template <class Base>
class AccountWindow : public account::SkinnedAccountWindow<Base, SequenceTasks> {
public:
    explicit AccountWindow(DeviceContext& device)
        : account::SkinnedAccountWindow<Base, SequenceTasks>(device.Runner()) {}
};

template <class Base>
class CloudAccountWindow : public account::SkinnedAccountWindow<Base, WindowTasks> {
public:
    CloudAccountWindow() = default;
};
