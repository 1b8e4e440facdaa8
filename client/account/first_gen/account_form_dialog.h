// The base of the account dialogs with edit boxes: the close picture, the white client area, the
// error labels drawn red, the resend countdown on a send button, and the steps that ask the cloud
// (or the token) off the dialog's thread.
//
// Where a dialog's steps run is fixed by how it is built: a dialog made with the DeviceContext runs
// them on the token's sequence, behind any other token work; any other dialog runs each on a thread
// of its own. A dialog has no way to pick another place per call.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "account_dialog_kit.h"
#include "device_context.h"
#include "dialog_ex2.h"
#include "threading/window_tasks.h"

class CAccountFormDialog : public CDialogEx2 {
public:
    CImgButton m_btnClose;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnDestroy();

    // Whether a step or a picture is still awaited from the cloud or the token.
    bool Waiting() const { return stepRunning_ || pictureRunning_; }

    DECLARE_MESSAGE_MAP()

protected:
    // Steps on threads of their own: the dialog's work is only the cloud's.
    CAccountFormDialog(UINT templateId, std::initializer_list<int> errorLabels);
    // Steps on the token's sequence: the dialog's work touches the token.
    CAccountFormDialog(UINT templateId, std::initializer_list<int> errorLabels, DeviceContext& device);

    bool IsErrorLabel(int id) const;
    // DDX_Control for each id with the control at the same place (the two lists cannot differ in
    // length).
    template <size_t N>
    static void BindControls(CDataExchange* dx, const int (&ids)[N], CWnd* const (&controls)[N]) {
        for (size_t i = 0; i < N; ++i) DDX_Control(dx, ids[i], *controls[i]);
    }
    // The send button's countdown: started when one runs for the purpose (true), else the button
    // reads "发送校验码" and is enabled (false).
    bool ResumeCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer);
    // The send's answer: a refusal ends the dialog after the message box with its code; a sent code
    // starts the countdown (textNow: the button shows the full wait at once, else at the first tick).
    void AfterSend(uint32_t sent, CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer,
                   bool textNow);
    // Sends a check code of the purpose to the e-mail address or the mobile number (one may be
    // empty) as a step of the send button; its answer goes to AfterSend.
    void SendCheckCode(const std::string& email, const std::string& phone, const char* purpose,
                       CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer, bool textNow);
    void TickCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer);

    // Runs call where the dialog's steps run, then reply(result) on the dialog's thread. One step at
    // a time: false, and nothing started, while another is awaited. The buttons that were on are off,
    // and the wait cursor shows, until the answer is back; they are on again before reply sees it.
    // call must hold nothing of the dialog: the dialog may go before it ends, and then reply never
    // runs.
    template <class Result>
    bool RunStep(std::initializer_list<CWnd*> buttons, std::function<Result()> call,
                 std::function<void(Result)> reply) {
        if (!BeginStep(buttons)) return false;
        const bool started = tasks_.PostTaskAndReplyWithResult<Result>(
            std::move(call), [this, reply = std::move(reply)](Result result) {
                EndStep();
                reply(std::move(result));
            });
        if (!started) EndStep();
        return started;
    }
    bool StepRunning() const { return stepRunning_; }
    // The dialog leaves its steps (it goes on to another dialog): answers on their way are dropped.
    void DropSteps();

    // A new picture of the purpose on the captcha button, over background (may be null); a refused
    // fetch keeps the picture there is. One fetch at a time, beside the steps; the button is off
    // meanwhile.
    void RefreshPicture(CImgButton& button, const char* purpose, CImage* background);

private:
    bool BeginStep(std::initializer_list<CWnd*> buttons);
    void EndStep();
    void EndPicture();

    int errorLabels_[8] = {};
    size_t errorCount_ = 0;
    WindowTasks tasks_;
    bool stepRunning_ = false;
    bool pictureRunning_ = false;
    CWnd* pictureButton_ = nullptr;   // off while its picture is fetched
    std::vector<CWnd*> stepButtons_;  // switched off by the running step
};
