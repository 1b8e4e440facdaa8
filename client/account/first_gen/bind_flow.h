// The binding of a first-generation token to a cloud account, as the main window's "去绑定"
// command runs it: the login and check-code dialogs in a loop while the user asks for it, or,
// when the cloud already holds the binding, the continue prompt and the user-key download.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afxwin.h"
#include "device_context.h"
#include "threading/window_tasks.h"

enum class BindOutcome {
    kNone,    // abandoned or refused: nothing changes
    kBound,   // the token is bound; the result page was shown
    kFailed,  // the result page said the binding failed
};

// The cloud is asked whether it holds the binding, and the user key is written, on the token's
// sequence; the dialogs show on the window's thread between them. The window answers meanwhile;
// one flow at a time. A flow whose window went (its handle destroyed, Drop, or this object
// destroyed) shows nothing more and reports nothing.
class BindFlow {
public:
    explicit BindFlow(DeviceContext& device) : device_(device) {}
    ~BindFlow();
    BindFlow(const BindFlow&) = delete;
    BindFlow& operator=(const BindFlow&) = delete;

    // On the window's thread. reason: why the binding was asked for (0 reminder, 1 and 3 firmware
    // upgrade, 2 backup); it picks the result page's text. done(outcome) runs on the window's thread
    // once the flow ended; never for a dropped flow. False, and nothing started, while a flow runs
    // (or the sequence took no work).
    bool Start(HWND owner, int reason, std::function<void(BindOutcome)> done);
    bool Running() const { return current_ != nullptr; }
    // The window is going: answers on their way are dropped, and a flow whose dialogs are still
    // open reports nothing once they close.
    void Drop();

private:
    struct Run {
        HWND owner;
        int reason;
        std::function<void(BindOutcome)> done;
        bool wanted = true;
    };
    // The cloud's answer to whether it holds the binding: the dialogs that follow from it.
    void OnBindStatus(const std::shared_ptr<Run>& run, uint32_t status);
    void WriteHeldUserKey(const std::shared_ptr<Run>& run);
    void OnUserKeyWritten(const std::shared_ptr<Run>& run, uint32_t written);
    void Finish(const std::shared_ptr<Run>& run, BindOutcome outcome);
    // Whether the run is still this flow's and its window is there.
    bool StillWanted(const std::shared_ptr<Run>& run) const;

    DeviceContext& device_;
    std::unique_ptr<WindowTasks> tasks_;  // on the token's sequence, made for each flow
    std::shared_ptr<Run> current_;
};

// Whether the open first-generation token lacks the account's user key (false when no token
// answers).
bool FirstGenTokenUnbound(const DeviceContext& device);

// The binding prompt in the given mode; true when the user chose "去绑定".
bool RunBindPrompt(HWND owner, int mode);
