#include "ensure_device_login.h"

#include "client_globals.h"
#include "device_state.h"
#include "PrefstoreAPI.h"
#include "resource.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;

}  // namespace

bool EnsureDeviceLogin(DeviceContext& device, bool wait) {
    if (device.NewGeneration()) return true;
    void* const handle = device.Handle();
    if (handle == NQLCOMM_NO_DEVICE) return false;
    if (CompareARMVersionW(device.Info().szFirmware, kOldestFirmware) < 0) return true;
    uint32_t status2 = 0;
    if (dev_getDeviceStatus(handle, nullptr, &status2, nullptr) != TOKEN_STATUS_OK) return false;
    if (status2 & kStatus2PinEntered) return true;
    if (!wait) return false;
    CDlgWaitLogin dlg(device);
    return dlg.DoModal() == IDOK;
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
    SetTimer(kPollTimer, 500);
    return TRUE;
}

void CDlgWaitLogin::OnTimer(UINT_PTR id) {
    if (id != kPollTimer) {
        Default();
        return;
    }
    // One question at a time: a token busy with other work is not asked again meanwhile.
    if (m_tasks.Busy()) return;
    struct Status {
        bool read = false;
        uint32_t status2 = 0;
    };
    DeviceContext* device = &m_device;
    m_tasks.PostTaskAndReplyWithResult<Status>(
        [device] {
            Status status;
            status.read =
                dev_getDeviceStatus(device->Handle(), nullptr, &status.status2, nullptr) == TOKEN_STATUS_OK;
            return status;
        },
        [this](Status status) { OnStatus(status.read, status.status2); });
}

void CDlgWaitLogin::OnStatus(bool read, uint32_t status2) {
    if (!read) {
        KillTimer(kPollTimer);
        CDialog::OnCancel();
    } else if (status2 & kStatus2PinEntered) {
        KillTimer(kPollTimer);
        CDialog::OnOK();
    }
}

void CDlgWaitLogin::OnDestroy() {
    KillTimer(kPollTimer);
    m_tasks.DropPending();  // an answer on its way finds no dialog to end
    CDialogEx2::OnDestroy();
}
