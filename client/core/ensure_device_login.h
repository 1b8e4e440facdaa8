// Whether the token's data may be changed now: a first-generation token takes changes only after
// the user has entered the power-on password on its keys since it was plugged in.
#pragma once

#include <cstdint>

#include "button_ex.h"
#include "device_context.h"
#include "dialog_ex2.h"
#include "img_button.h"
#include "static_ex.h"
#include "threading/window_tasks.h"

// True for a second-generation token and for first-generation firmware older than the power-on
// password; false without a token or when the status cannot be read. Otherwise true once the
// password was entered; with `wait` the user is asked to enter it now (CDlgWaitLogin).
// False as well when the window active at the call was destroyed during the wait (a message run
// meanwhile closed it): the caller then returns without touching that window.
// The status is read on the token's sequence, behind the token work posted before; the caller's
// thread meanwhile runs its messages but the person's input, which waits. Without `wait`, a token
// that does not answer within a second (busy with a key wait) counts as not entered; with it, the
// dialog then shows and can be left.
bool EnsureDeviceLogin(DeviceContext& device, bool wait);

// Asks the user to enter the power-on password on the token and asks the token at once, then every
// 500 ms: IDOK once the token reports it entered, IDCANCEL when the user gives up or the token cannot
// be asked.
// The token is asked on its sequence, so the dialog's buttons answer while the token is busy.
class CDlgWaitLogin : public CDialogEx2 {
public:
    explicit CDlgWaitLogin(DeviceContext& device);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnCloseClicked() { End(IDCANCEL); }

    CImgButton m_btnClose;
    CButtonEx m_btnCancel;
    CButtonEx m_btnOK;
    CStaticEx m_message;

    DECLARE_MESSAGE_MAP()

private:
    void Ask();
    void OnStatus(bool read, uint32_t status2);
    void End(int result);
    DeviceContext& m_device;
    WindowTasks m_tasks;
    bool m_ended = false;
};
