/*
 * Drives the binding of a first-generation token. Start asks the cloud on the token's sequence
 * whether the serial is bound; a status other than NQLCOMM_CLOUD_OK leads to the loop of login and
 * check-code dialogs, and OK leads to the continue prompt, a token login and a user-key write.
 * Each reply and each step after a modal dialog checks StillWanted against the shared Run, so a
 * dropped flow or a destroyed owner window shows nothing more and never calls done. Finish clears
 * current_ and reports the BindOutcome, which is kBound or kFailed only after the result page has
 * shown.
 */
#include "bind_flow.h"

#include "NQLComm.h"
#include "bind_captcha_dialog.h"
#include "bind_login_dialog.h"
#include "bind_notices.h"
#include "client_globals.h"
#include "device_state.h"
#include "dialog_msg_box.h"
#include "ensure_device_login.h"

using namespace first_gen;

namespace {

// Mode 1 or 2 gives kBound; anything else, such as 0, shows the failure text and gives kFailed.
BindOutcome ShowResult(const DeviceContext& device, int mode) {
    CDialog_bind_success page(device);
    page.m_nMode = mode;
    page.DoModal();
    return mode == 1 || mode == 2 ? BindOutcome::kBound : BindOutcome::kFailed;
}

// Reason 2 gives mode 2, the backup text; reasons 0, 1, 3 and any other give mode 1.
int BoundMode(int reason) {
    return reason == 2 ? 2 : 1;
}

// The login and check-code dialogs, again while the user asks for it and a token is there.
BindOutcome RunBindDialogs(DeviceContext& device, int reason) {
    for (;;) {
        CDialog_bind_login login;
        if (login.DoModal() != IDOK) {
            // A cancelled login comes back only when one of its links set m_bShowAgain to 1 and a
            // token is still present.
            if (login.m_bShowAgain == 1 && device.HasToken()) continue;
            return BindOutcome::kNone;
        }
        CDialog_bind_captcha captcha(device);
        captcha.m_strAccount = login.m_strAccount;
        captcha.m_strPassword = login.m_strPassword;
        // The login's copy is wiped as soon as the captcha dialog holds its own, which its
        // destructor wipes.
        Wipe(login.m_strPassword);
        // A captcha dialog closed by cancel gives kNone even when it set m_nResult 1 through a
        // timed close; only IDOK reaches the switch.
        if (captcha.DoModal() != IDOK) return BindOutcome::kNone;
        switch (captcha.m_nResult) {
            case 0:
                return ShowResult(device, BoundMode(reason));
            case 1:
                return ShowResult(device, 0);
            case 2:
                if (device.HasToken()) continue;
                return BindOutcome::kNone;
            default:
                return BindOutcome::kNone;
        }
    }
}

}  // namespace

BindFlow::~BindFlow() {
    Drop();
}

void BindFlow::Drop() {
    // The run is marked unwanted before the reset, so replies and open dialogs that still hold it
    // see that it was dropped.
    if (current_) current_->wanted = false;
    current_.reset();
    tasks_.reset();
}

bool BindFlow::StillWanted(const std::shared_ptr<Run>& run) const {
    // this is alive while the run is wanted: Drop, called by the destructor, unwants it.
    if (!run->wanted) return false;
    // A run without an owner window counts as present.
    return !run->owner || ::IsWindow(run->owner);
}

bool BindFlow::Start(HWND owner, int reason, std::function<void(BindOutcome)> done) {
    // Only one flow at a time: a second Start while current_ is set does nothing and returns
    // false.
    if (current_) return false;
    ::OutputDebugStringW(L"进入绑定流程\r\n");
    // The run is shared with each reply, so they can check it after this flow has moved on or
    // dropped it.
    auto run = std::make_shared<Run>(Run{owner, reason, std::move(done)});
    current_ = run;
    // Each flow gets new tasks on the device's runner.
    tasks_ = std::make_unique<WindowTasks>(device_.Runner());
    const bool started = tasks_->PostTaskAndReplyWithResult<uint32_t>(
        [device = &device_] { return eCloud_checkBindStatus(device->SerialAnsi().c_str()); },
        [this, run](uint32_t status) {
            if (StillWanted(run)) OnBindStatus(run, status);
        });
    // When nothing was posted, the flow is dropped so Running is false and Start may be called
    // again.
    if (!started) Drop();
    return started;
}

void BindFlow::OnBindStatus(const std::shared_ptr<Run>& run, uint32_t status) {
    if (status != NQLCOMM_CLOUD_OK) return Finish(run, RunBindDialogs(device_, run->reason));
    CDialog_ConBindMsg prompt;
    // The run is checked again after the modal prompt, since the window or the flow may have gone
    // while it was open.
    if (prompt.DoModal() != IDOK || !StillWanted(run) || !EnsureDeviceLogin(device_, true))
        return Finish(run, BindOutcome::kNone);
    // Checked once more because EnsureDeviceLogin ran between the last check and the write.
    if (StillWanted(run)) WriteHeldUserKey(run);
}

void BindFlow::WriteHeldUserKey(const std::shared_ptr<Run>& run) {
    const bool started = tasks_->PostTaskAndReplyWithResult<uint32_t>(
        [device = &device_] { return static_cast<uint32_t>(DeviceWriteUserkey(device->Handle())); },
        [this, run](uint32_t written) {
            if (StillWanted(run)) OnUserKeyWritten(run, written);
        });
    // A write that could not be posted ends the flow with kNone.
    if (!started) Finish(run, BindOutcome::kNone);
}

void BindFlow::OnUserKeyWritten(const std::shared_ptr<Run>& run, uint32_t written) {
    // A written key counts as bound and shows the same result page as a binding through the
    // dialogs.
    if (written == TOKEN_STATUS_OK) return Finish(run, ShowResult(device_, BoundMode(run->reason)));
    CDialog_MsgBox box;
    if (written == NQLCOMM_CLOUD_NO_CONNECTION)
        box.ShowMsg(run->owner, L"请检查网络", L"Norqix", 0x30, 0x30);
    else
        box.ShowMsg(run->owner, L"密钥下发失败", L"Norqix", 0x30, 0x10);
    // Both warnings end the flow with kNone, not kFailed.
    Finish(run, BindOutcome::kNone);
}

void BindFlow::Finish(const std::shared_ptr<Run>& run, BindOutcome outcome) {
    // The dialogs may have outlived the window (or this flow): then nobody is told.
    if (!StillWanted(run)) return;
    // current_ is cleared before done runs, so done may call Start for a new flow.
    current_.reset();
    if (run->done) run->done(outcome);
}

bool FirstGenTokenUnbound(const DeviceContext& device) {
    uint32_t status1 = 0;
    void* const handle = device.Handle();
    // True only when a token handle exists, its status is read, and the user-key bit is clear; no
    // token or a failed read gives false.
    return handle != NQLCOMM_NO_DEVICE &&
           dev_getDeviceStatus(handle, &status1, nullptr, nullptr) == TOKEN_STATUS_OK &&
           !(status1 & kStatus1UserKey);
}

// The owner is not used; the prompt's mode picks its text.
bool RunBindPrompt(HWND, int mode) {
    CDialog_BindMsg prompt;
    prompt.m_nMode = mode;
    return prompt.DoModal() == IDOK;
}
