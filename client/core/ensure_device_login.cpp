#include "ensure_device_login.h"

#include <optional>

#include "client_globals.h"
#include "device_state.h"
#include "PrefstoreAPI.h"
#include "resource.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 500;
// How long the first question is waited for before the dialog shows (with wait) or the answer is
// "not now" (without): the sequence may hold it behind a key wait for most of a minute.
constexpr DWORD kQuietMs = 1000;

struct Status {
    bool read = false;
    uint32_t status2 = 0;
};

Status ReadStatus(DeviceContext& device) {
    Status status;
    status.read = dev_getDeviceStatus(device.Handle(), nullptr, &status.status2, nullptr) == TOKEN_STATUS_OK;
    return status;
}

// Runs the thread's posted, sent, timer and paint messages until `done` or `ms` have passed; the
// person's input stays queued for the loop that called, so no click re-enters a handler.
void RunMessagesWithoutInput(const bool& done, DWORD ms) {
    constexpr UINT kWake = QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
    constexpr UINT kTake = PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE | PM_QS_PAINT;
    const DWORD start = ::GetTickCount();
    while (!done) {
        MSG msg;
        if (::PeekMessageW(&msg, nullptr, 0, 0, kTake)) {
            if (msg.message == WM_QUIT) {
                // The quit stays for the loop that owns it.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            continue;
        }
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= ms) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, kWake);
    }
}

// The token's status words, asked on its sequence behind the work posted there before; the calling
// window's thread goes on with its messages meanwhile. Empty when no answer came within ms (the
// question is then dropped, or its answer when it is already asked).
std::optional<Status> AskStatus(DeviceContext& device, DWORD ms) {
    // Work on the sequence asks in line: a question posted behind itself would never be answered.
    if (device.Runner().RunsTasksOnCurrentThread()) return ReadStatus(device);
    WindowTasks tasks(device.Runner());
    Status answer;
    bool answered = false;
    DeviceContext* token = &device;
    if (!tasks.PostTaskAndReplyWithResult<Status>([token] { return ReadStatus(*token); },
                                                  [&](Status status) {
                                                      answer = status;
                                                      answered = true;
                                                  }))
        return Status{};
    RunMessagesWithoutInput(answered, ms);
    if (!answered) return std::nullopt;
    return answer;
}

}  // namespace

bool EnsureDeviceLogin(DeviceContext& device, bool wait) {
    if (device.NewGeneration()) return true;
    if (!device.HasToken()) return false;
    if (CompareARMVersionW(device.Info().szFirmware, kOldestFirmware) < 0) return true;
    // The window the person works in. The wait runs this thread's messages, one of which may close
    // it; the handler that asked must not then go on with a window that is gone.
    const HWND caller = ::GetActiveWindow();
    const auto callerGone = [caller] { return caller && !::IsWindow(caller); };
    const std::optional<Status> status = AskStatus(device, kQuietMs);
    if (callerGone()) return false;
    if (status) {
        if (!status->read) return false;
        if (status->status2 & kStatus2PinEntered) return true;
    }
    if (!wait) return false;
    // Not entered, or the token busy with other work: the dialog asks again and can be left.
    CDlgWaitLogin dlg(device);
    return dlg.DoModal() == IDOK && !callerGone();
}

BEGIN_MESSAGE_MAP(CDlgWaitLogin, CDialogEx2)
ON_BN_CLICKED(IDCANCEL, &CDlgWaitLogin::OnCloseClicked)
ON_BN_CLICKED(IDC_WAIT_LOGIN_CLOSE, &CDlgWaitLogin::OnCloseClicked)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgWaitLogin::CDlgWaitLogin(DeviceContext& device)
    : CDialogEx2(IDD_WAIT_LOGIN), m_device(device), m_tasks(device.Runner()) {}

void CDlgWaitLogin::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_WAIT_LOGIN_CLOSE, m_btnClose);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDC_WAIT_LOGIN_MESSAGE, m_message);
}

BOOL CDlgWaitLogin::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    m_btnCancel.SetCancelColours();
    m_message.SetTextFont(L"微软雅黑", g_clientSetting.dialogTitleFontSize, g_clientSetting.dialogTitleColor);
    SetTimer(kPollTimer, kPollMs);
    Ask();
    return TRUE;
}

void CDlgWaitLogin::OnTimer(UINT_PTR id) {
    if (id != kPollTimer) {
        Default();
        return;
    }
    Ask();
}

void CDlgWaitLogin::Ask() {
    // One question at a time: a token busy with other work is not asked again meanwhile.
    if (m_tasks.Busy()) return;
    DeviceContext* device = &m_device;
    m_tasks.PostTaskAndReplyWithResult<Status>(
        [device] { return ReadStatus(*device); },
        [this](Status status) { OnStatus(status.read, status.status2); });
}

void CDlgWaitLogin::OnStatus(bool read, uint32_t status2) {
    if (!read) {
        KillTimer(kPollTimer);
        End(IDCANCEL);
    } else if (status2 & kStatus2PinEntered) {
        KillTimer(kPollTimer);
        End(IDOK);
    }
}

void CDlgWaitLogin::End(int result) {
    m_ended = true;
    EndDialog(result);
}

void CDlgWaitLogin::OnDestroy() {
    KillTimer(kPollTimer);
    m_tasks.DropPending();  // an answer on its way finds no dialog to end
    // Destroyed with its owner before it ended: DoModal returns as given up, instead of running its
    // loop for a window that no longer exists.
    if (!m_ended) End(IDCANCEL);
    CDialogEx2::OnDestroy();
}
