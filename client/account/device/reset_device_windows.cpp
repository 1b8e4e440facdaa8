/*
 * Implements the three reset popups. The info window writes 1 or 0 through the pointer its opener
 * gave it and closes, and AskResetLockedToken runs it modally with a local answer. The wait window
 * posts itself a start message from Init. When that message arrives, it copies the reset data into
 * a shared buffer for a task that activates the token and waits for its key, and the task's reply
 * stores the result and closes the window. The success window reads the token's status to decide
 * whether its texts ask for binding.
 */
#include "reset_device_windows.h"

#include <memory>
#include <vector>

#include "device_context.h"
#include "device_state.h"
#include "key_wait.h"
#include "PrefstoreAPI.h"
#include "popups/popup_controls.h"
#include "popups/ui_msgbox.h"

using namespace DuiLib;

namespace {

// Polling interval in milliseconds passed to WaitForKey.
constexpr DWORD kPollMs = 200;
// Hands the reset data to the token once the modal loop runs, so that an at-once answer can close.
constexpr UINT kStartMessage = WM_APP + 0x1125;

}  // namespace

// ---- UIResetDeviceInfoWnd ----------------------------------------------------------------------

UIResetDeviceInfoWnd::UIResetDeviceInfoWnd(int* answer) : m_pAnswer(answer) {}

LPCTSTR UIResetDeviceInfoWnd::GetWindowClassName() const {
    return L"PopupMsg_UIResetDeviceInfoWnd";
}
CDuiString UIResetDeviceInfoWnd::GetSkinFile() {
    return L"AppSkin_InfoResetDeviceWnd.xml";
}

void UIResetDeviceInfoWnd::InitWindow() {
    EnableShadowWin(5, true);
    auto handler = MakeDelegate(this, &UIResetDeviceInfoWnd::OnButtonNotify);
    popups::WireButton(m_PaintManager, L"opt_close", handler);
    popups::WireButton(m_PaintManager, L"btn_cancel", handler);
    popups::WireButton(m_PaintManager, L"btn_ResetDevice", handler);
}

bool UIResetDeviceInfoWnd::OnButtonNotify(void* notification) {
    if (!popups::IsClick(notification)) return true;
    const CControlUI* sender = static_cast<TNotifyUI*>(notification)->pSender;
    const bool reset = sender && sender->GetName() == L"btn_ResetDevice";
    // Every click except btn_ResetDevice, the close button included, answers 0.
    if (m_pAnswer) *m_pAnswer = reset ? 1 : 0;
    Close(1);
    return true;
}

int AskResetLockedToken(HWND owner) {
    // Stays 0 unless the reset button sets it to 1.
    int answer = 0;
    auto window = std::make_unique<UIResetDeviceInfoWnd>(&answer);
    window->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    window->CenterWindow();
    window->ShowModal();
    return answer;
}

// ---- UIResetDevice_Wait ------------------------------------------------------------------------

UIResetDevice_Wait::UIResetDevice_Wait(DeviceContext& device)
    : KeepsWaitUnderLeavingKeys(device), m_device(device) {}

UIResetDevice_Wait::~UIResetDevice_Wait() {
    ::SecureZeroMemory(m_resetData, sizeof m_resetData);
}

LPCTSTR UIResetDevice_Wait::GetWindowClassName() const {
    return L"PopupMsg_UIResetDevice";
}
CDuiString UIResetDevice_Wait::GetSkinFile() {
    return L"AppSkin_ResetDeviceWait.xml";
}

void UIResetDevice_Wait::InitWindow() {
    EnableShadowWin(5, true);
}

// Start runs from this message, which is handled only once the modal loop is pumping messages.
void UIResetDevice_Wait::Init() {
    ::PostMessageW(m_hWnd, kStartMessage, 0, 0);
}

void UIResetDevice_Wait::Start() {
    // The length is clamped to the buffer: a length of 2000 sends 1024 bytes.
    const uint32_t length =
        m_nResetDataLength <= sizeof m_resetData ? m_nResetDataLength : sizeof m_resetData;
    // The task's own copy: the window may go before the sequence reaches it.
    struct ResetData {
        std::vector<unsigned char> bytes;
        // Wiped when the last holder lets go, whether that is the task or its reply.
        ~ResetData() {
            if (!bytes.empty()) ::SecureZeroMemory(bytes.data(), bytes.size());
        }
    };
    auto data = std::make_shared<ResetData>();
    data->bytes.assign(m_resetData, m_resetData + length);
    // The task captures only the device context pointer and the shared data, not the window.
    DeviceContext* device = &m_device;
    const bool posted = Tasks().PostTaskAndReplyWithResult<int>(
        [device, data] {
            void* const handle = device->Handle();
            const TOKEN_STATUS asked =
                dev_Activate(handle, data->bytes.data(), static_cast<uint32_t>(data->bytes.size()));
            // Only a status asking for the token's key leads to the wait; any other status from
            // dev_Activate gives 0 at once.
            if (asked != TOKEN_STATUS_WAIT_KEY) return 0;
            // 1 only when the key wait ends with TOKEN_STATUS_OK.
            return WaitForKey(handle, kPollMs) == TOKEN_STATUS_OK ? 1 : 0;
        },
        [this](int result) {
            m_nResult = result;
            Close(result);
        });
    // If the task couldn't be posted, the window closes at once with 0.
    if (posted) return;
    m_nResult = 0;
    Close(0);
}

LRESULT UIResetDevice_Wait::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == kStartMessage) {
        Start();
        return 0;
    }
    return BasicWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// Dropping the task ends the token's wait (WaitForKey) and keeps its answer from a window that
// is gone.
LRESULT UIResetDevice_Wait::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    Tasks().DropPending();
    return BasicWindow::OnClose(uMsg, wParam, lParam, bHandled);
}

// ---- UIResetDeviceSuccessWnd -------------------------------------------------------------------

LPCTSTR UIResetDeviceSuccessWnd::GetWindowClassName() const {
    return L"PopupMsg_ResetDeviceSuccessWnd";
}
CDuiString UIResetDeviceSuccessWnd::GetSkinFile() {
    return L"AppSkin_ResetSucceedInfoWnd.xml";
}

const wchar_t* ResetHeading(bool locked) {
    return locked ? L"Norqal已锁，请通过绑定的账户重置Norqal" : L"忘记开机密码？请通过绑定的账户重置Norqal";
}

const wchar_t* ResetReasonText(void* device) {
    uint32_t status1 = 0, status2 = 0;
    const bool known = device != NQLCOMM_NO_DEVICE &&
                       dev_getDeviceStatus(device, &status1, &status2, nullptr) == TOKEN_STATUS_OK;
    // A token whose state cannot be read is taken for locked, the case the page was made for.
    return ResetHeading(!known || NewGenFlagsFrom(status1, status2).locked);
}

// A missing device or an unreadable status counts as needing binding; otherwise binding is needed
// when the flags show no user key.
bool UIResetDeviceSuccessWnd::NeedsBinding(void* device) {
    uint32_t status1 = 0, status2 = 0;
    if (device == NQLCOMM_NO_DEVICE ||
        dev_getDeviceStatus(device, &status1, &status2, nullptr) != TOKEN_STATUS_OK)
        return true;
    return !NewGenFlagsFrom(status1, status2).hasUserKey;
}

void UIResetDeviceSuccessWnd::InitWindow() {
    EnableShadowWin(5, true);
    CControlUI* next = popups::WireButton(m_PaintManager, L"btn_setpassword",
                                          MakeDelegate(this, &UIResetDeviceSuccessWnd::OnSetPassword));
    if (CControlUI* picture = popups::FindControl(m_PaintManager, L"l_image"))
        picture->SetBkImage(
            PrefstoreAPI::res_path(UIMsgbox::PictureOfKind(UIMsgbox::kPictureFinish)).c_str());
    // A token that kept its user key keeps the skin's texts. Otherwise the info text and the
    // button are changed to ask for binding.
    if (!NeedsBinding(m_device.Handle())) return;  // the skin's own texts
    popups::SetControlText(popups::FindControl(m_PaintManager, L"l_Info"),
                           L"Norqal已恢复出厂设置，请重新绑定账户。");
    popups::SetControlText(next, L"去绑定");
}

bool UIResetDeviceSuccessWnd::OnSetPassword(void* notification) {
    // Any click closes the window with 1.
    if (popups::IsClick(notification)) Close(1);
    return true;
}
