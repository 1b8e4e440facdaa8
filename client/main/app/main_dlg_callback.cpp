// The main window's RegCallBack: the operations through which the account and device windows reach
// the token and the main window. The cloud-account operations come with the account windows;
// until then they answer REGCALLBACK_NOT_AVAILABLE and change nothing.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>

#include "client_globals.h"
#include "main_dlg.h"
#include "product_popups.h"

namespace {

// Trampoline for Invoke: function must point to a live std::function<void()>. OnWindowThread
// passes its own parameter, which lives until Invoke has waited for the run.
void __cdecl RunFunction(void* function) {
    (*static_cast<std::function<void()>*>(function))();
}

// Only writes the operation name to the debugger output when result is null.
void NotAvailable(int* result, const wchar_t* operation) {
    ::OutputDebugStringW((std::wstring(L"NQLClient: not available in this build: ") + operation).c_str());
    if (result) *result = REGCALLBACK_NOT_AVAILABLE;
}

// Counts UTF-16 code units, so the 4 to 16 range applies to the wide text, not to the ANSI bytes
// sent later.
bool LengthOutside(const std::wstring& password) {
    return password.size() < 4 || password.size() > 16;
}

// The password in the ANSI code page in a zero-filled buffer of N bytes; the length sent is its
// byte count, never more than the buffer.
template <size_t N>
uint32_t FillPassword(const std::string& narrow, char (&buffer)[N]) {
    std::memset(buffer, 0, N);
    // Longer input is cut to N bytes; for example, a 70-byte password in a 64-byte buffer sends 64
    // bytes.
    const size_t length = narrow.size() < N ? narrow.size() : N;
    std::memcpy(buffer, narrow.data(), length);
    return static_cast<uint32_t>(length);
}

struct PinAnswer {
    TOKEN_STATUS status;
    int result;
};
// Answers for setting a new password. The verify table below also reports how many tries are left.
constexpr PinAnswer kSetPinAnswers[] = {{0x64050526, PIN_LOCKED},
                                        {TOKEN_STATUS_KEY_CANCELLED, PIN_CANCELLED},
                                        {TOKEN_STATUS_KEY_TIMEOUT, PIN_TIMED_OUT}};
constexpr PinAnswer kVerifyPinAnswers[] = {{0x64050026, PIN_LOCKED},
                                           {0x64050126, PIN_WRONG_1_LEFT},
                                           {0x64050226, PIN_WRONG_2_LEFT},
                                           {0x64050326, PIN_WRONG_3_LEFT},
                                           {0x64050426, PIN_WRONG_4_LEFT},
                                           {0x64050526, PIN_WRONG_5_LEFT},
                                           {TOKEN_STATUS_KEY_CANCELLED, PIN_CANCELLED},
                                           {TOKEN_STATUS_KEY_TIMEOUT, PIN_TIMED_OUT}};

// Scans the whole table. A status found in no row leaves *result as the caller set it, and a null
// result writes nothing.
template <size_t N>
void MapAnswer(const PinAnswer (&table)[N], TOKEN_STATUS status, int* result) {
    for (const PinAnswer& answer : table)
        if (answer.status == status && result) *result = answer.result;
}

// Polls the token until it answers anything but "still waiting" for the user's key press.
TOKEN_STATUS PollKey(int sleepMs) {
    // The first check runs at once. It sleeps and asks again only while the answer is
    // TOKEN_STATUS_WAIT_KEY, with no upper bound on the wait.
    TOKEN_STATUS status = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
    while (status == TOKEN_STATUS_WAIT_KEY) {
        ::Sleep(static_cast<DWORD>(sleepMs));
        status = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
    }
    return status;
}

}  // namespace

// Page switches, token reopening and window changes happen on the window's own thread: a call
// from a worker thread is handed over and waited for.
static void OnWindowThread(ThreadHandler* handler, std::function<void()> work) {
    // Without a handler or its window, the work runs directly on the calling thread.
    if (handler && handler->HasWindow()) {
        handler->Invoke(&RunFunction, &work);
    } else {
        work();
    }
}

void CNQLClientDlg::SwitchPage(int page) {
    OnWindowThread(m_handler.get(), [this, page] {
        // The old page is hidden before m_nCurPage changes, so HidePage sees the page being left.
        HidePage(m_nCurPage);
        m_nCurPage = page;
        ShowPage(page);
    });
}

void CNQLClientDlg::ShowFeedbackPage() {
    SwitchPage(kPageFeedback);
}

void CNQLClientDlg::ShowQuickLoginPage() {
    SwitchPage(kPageQuickLogin);
}

void CNQLClientDlg::ShowResetDevicePage() {
    // The reset dialog is cleared before it is shown again.
    if (m_pResetDeviceDlg) m_pResetDeviceDlg->Reset();
    SwitchPage(kPageResetDevice);
}

void CNQLClientDlg::ShowSetPinPage() {
    // With no token, the page stays as it is and only the connection text is refreshed.
    if (!m_bDevicePresent) {
        OnWindowThread(m_handler.get(), [this] { UpdateConnectionText(); });
        return;
    }
    if (m_pPwdDlg) m_pPwdDlg->SetPrompt(L"设置开机密码", true);
    SwitchPage(kPageSetPin);
}

void CNQLClientDlg::ShowEnterPinPage() {
    if (m_pPwdDlg) m_pPwdDlg->SetPrompt(L"输入开机密码", false);
    SwitchPage(kPageEnterPin);
}

void CNQLClientDlg::ShowBindLoginPage(std::wstring tips) {
    SwitchPage(kPageBindLogin);
    // The tips are set after the switch; with no bind dialog, they are dropped.
    if (m_pBindDlg) m_pBindDlg->SetAccountTips(tips);
}

bool CNQLClientDlg::IsAsciiString(std::wstring text) {
    // Any code unit above 127 fails the test; an empty string counts as ASCII.
    for (wchar_t c : text)
        if (static_cast<unsigned>(c) > 127) return false;
    return true;
}

std::string CNQLClientDlg::WideToAnsi(std::wstring text) {
    // Two-pass conversion: the first call gives the byte size, the second writes the text. Empty
    // input, a failed call or a short write gives an empty string; explicit lengths mean no
    // terminator is counted.
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                              nullptr, nullptr) != size)
        return {};
    return narrow;
}

std::wstring CNQLClientDlg::AnsiToWide(std::string text) {
    if (text.empty()) return {};
    // Same two passes in the other direction; the result is resized to the characters actually
    // written.
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    const int written =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    if (written <= 0) return {};
    wide.resize(static_cast<size_t>(written));
    return wide;
}

TOKEN_STATUS CNQLClientDlg::ShowBackupKey() {
    // A token still waiting for a key press is released from exclusive mode before the backup-key
    // call.
    if (g_hDevice != NQLCOMM_NO_DEVICE &&
        dev_getResponse(g_hDevice, nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(g_hDevice);
    return dev_backupKey(g_hDevice, 0, 0);
}

void CNQLClientDlg::ExitExclusiveMode() {
    dev_exitExclusiveMode(g_hDevice);
}

void CNQLClientDlg::SetDeviceName(std::string name) {
    // Sets only the name, with every other parameter zero. It then rereads the device information
    // and updates the name box on the window thread.
    dev_exitExclusiveMode(g_hDevice);
    dev_setDeviceParamater(g_hDevice, 0, 0, 0, 0, 0, name.c_str());
    dev_getDeviceInformation(g_hDevice, &g_deviceInfo);
    OnWindowThread(m_handler.get(), [this] { m_newGenValues[0].SetWindowText(g_deviceInfo.szName); });
}

void CNQLClientDlg::ShowPinLengthHint(std::string password, bool* withinLimits) {
    const uint32_t length = static_cast<uint32_t>(password.size());
    // Inclusive bounds from the token's information, checked on the byte count. For example, with
    // min 6 and max 12, a 5- or 13-byte password shows the hint.
    const bool within = length >= g_deviceInfo.nPinMinLength && length <= g_deviceInfo.nPinMaxLength;
    if (withinLimits) *withinLimits = within;
    if (within) return;
    const std::wstring text = L"密码位数介于" + ULongToWString(g_deviceInfo.nPinMinLength) + L"和" +
                              ULongToWString(g_deviceInfo.nPinMaxLength) + L"之间！";
    PopupUIMsgbox(m_hWnd, 1, L"提示", text);
}

// A power-on password step on the token: mode 1 the current password, 0 a new one; then the
// key-press wait, polled every sleepMs.
static TOKEN_STATUS SendPinStage(int mode, const std::string& password, int sleepMs) {
    // The password buffer is wiped right after sending, before the key-press wait begins.
    char buffer[64];
    dev_verify_modifyPIN_EM(g_hDevice, mode);
    dev_sendInput(g_hDevice, buffer, FillPassword(password, buffer));
    ::SecureZeroMemory(buffer, sizeof buffer);
    return PollKey(sleepMs);
}

void CNQLClientDlg::SendOldPin(std::string password, TOKEN_STATUS* status) {
    // The old-password step polls every 200 ms.
    const TOKEN_STATUS final = SendPinStage(1, password, 200);
    if (status) *status = final;
}

void CNQLClientDlg::SendNewPin(std::string password, TOKEN_STATUS* status) {
    const TOKEN_STATUS final = SendPinStage(0, password, 200);
    if (status) *status = final;
}

// Reopens the token with the PIN string after the token accepted it, then shows the device page.
void CNQLClientDlg::ReopenWithPin(const std::string& pin, int* resultWhenNoToken) {
    // Captures pin and resultWhenNoToken by reference, which holds because OnWindowThread returns
    // only after the work has run.
    OnWindowThread(m_handler.get(), [&] {
        CloseDevice();
        // Every cached token value is cleared first, so a failed reopen leaves no stale version or
        // firmware offer behind.
        g_nDeviceCount = 0;
        g_deviceInfo = tagDEVICEINFO{};
        g_bNewestFirmwareValid = false;
        std::fill(std::begin(g_newestFirmware), std::end(g_newestFirmware), L'\0');
        auto list = std::make_unique<tagVXDEVICE_LIST>();
        // Exactly one token is required here; zero or several marks the device absent and reports
        // PIN_NO_TOKEN.
        if (EnumVXDevices(list.get(), &g_nDeviceCount) != 0 || g_nDeviceCount != 1) {
            m_bDevicePresent = false;
            if (resultWhenNoToken) *resultWhenNoToken = PIN_NO_TOKEN;
            return;
        }
        unsigned char out[128] = {};
        uint32_t outLength = 0;
        g_hDevice = OpenVXDevice(list->devices[0].szDevicePath, 0, m_bindToken, 64, pin.c_str(), nullptr, 0,
                                 out, &outLength);
        // A failed open returns without setting a result and stays on the current page.
        if (g_hDevice == NQLCOMM_NO_DEVICE) return;
        char serial[17] = {};
        // The 17-byte zero-filled buffer keeps the serial terminated, so the conversion writes at
        // most 17 wide characters.
        if (dev_getDeviceID(g_hDevice, serial, 17) == TOKEN_STATUS_OK) {
            ::MultiByteToWideChar(CP_ACP, 0, serial, -1, g_deviceInfo.szSerial, 17);
            g_deviceInfo.dwFlags |= DEVICEINFO_SERIAL_VALID;
        }
        HidePage(m_nCurPage);
        m_nCurPage = kPageHome;
        ShowPage(kPageHome);
    });
}

void CNQLClientDlg::SetPowerOnPin(std::wstring password, bool* flag, int* result) {
    // flag is only ever cleared; nothing in this function sets it true.
    if (flag) *flag = false;
    if (g_hDevice != NQLCOMM_NO_DEVICE &&
        dev_getResponse(g_hDevice, nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(g_hDevice);
    const std::string narrow = WideToAnsi(password);
    // A new password equal to m_fixedPin is refused before any token call apart from the
    // exclusive-mode exit above.
    if (narrow == m_fixedPin) {
        if (result) *result = PIN_EQUALS_FIXED;
        return;
    }
    if (LengthOutside(password)) {
        if (result) *result = PIN_BAD_LENGTH;
        return;
    }
    // opened tells this thread whether the window-thread work got an open handle.
    bool opened = false;
    OnWindowThread(m_handler.get(), [&] {
        CloseDevice();
        auto list = std::make_unique<tagVXDEVICE_LIST>();
        uint32_t count = 0;
        // Unlike ReopenWithPin, any count above zero is accepted and the first token is opened.
        if (EnumVXDevices(list.get(), &count) != 0 || count == 0) {
            if (result) *result = PIN_NO_TOKEN;
            return;
        }
        // The token is opened with m_fixedPin, and the open result is written into m_openResult.
        uint32_t length = sizeof m_openResult;
        g_hDevice = OpenVXDevice(list->devices[0].szDevicePath, 0, m_bindToken, 64, m_fixedPin.c_str(),
                                 nullptr, 0, m_openResult, &length);
        if (g_hDevice == NQLCOMM_NO_DEVICE) {
            if (result) *result = PIN_OPEN_FAILED;
            return;
        }
        opened = true;
    });
    if (!opened) return;
    // Step 0 sends the new password. On OK, the token is reopened with it and result is touched
    // only if no single token is found.
    const TOKEN_STATUS final = SendPinStage(0, narrow, 200);
    if (final == TOKEN_STATUS_OK) {
        ReopenWithPin(narrow, result);
        return;
    }
    MapAnswer(kSetPinAnswers, final, result);
}

void CNQLClientDlg::VerifyPowerOnPin(std::wstring password, int* result) {
    if (LengthOutside(password)) {
        if (result) *result = PIN_BAD_LENGTH;
        return;
    }
    const std::string narrow = WideToAnsi(password);
    // The verify step polls every 300 ms. ReopenWithPin gets null, so a successful verify sets no
    // result.
    const TOKEN_STATUS final = SendPinStage(1, narrow, 300);
    if (final == TOKEN_STATUS_OK) {
        ReopenWithPin(narrow, nullptr);
        return;
    }
    MapAnswer(kVerifyPinAnswers, final, result);
}

uint32_t CNQLClientDlg::ActivateDevice(int* result) {
    char serial[1024] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, g_deviceInfo.szSerial, -1, serial, sizeof serial - 1, nullptr, nullptr);
    unsigned char data[1024] = {};
    uint32_t length = sizeof data;
    const uint32_t answer = eCloud_getActiveDevData(serial, data, &length);
    if (answer != 0) {
        if (result) *result = ACTIVATE_NO_DATA;
        return answer;
    }
    // The length the cloud reports is capped at the buffer size before the data is sent to the
    // token.
    if (length > sizeof data) length = sizeof data;
    const TOKEN_STATUS status = dev_Activate(g_hDevice, data, length);
    if (result) *result = status == TOKEN_STATUS_OK ? ACTIVATE_OK : ACTIVATE_REFUSED;
    return status;
}

void CNQLClientDlg::OnDeviceActivated() {
    ::Sleep(3000);
    OnWindowThread(m_handler.get(), [this] {
        m_bActivated = true;
        DetectDevice();
        UpdateConnectionText();
    });
}

// The operations whose windows are not part of this build yet.
bool CNQLClientDlg::SubmitUserFeedback(std::wstring, std::wstring) {
    // Each of these entries logs its name and, where a result pointer is given, sets
    // REGCALLBACK_NOT_AVAILABLE.
    NotAvailable(nullptr, L"SubmitUserFeedback");
    return false;
}
void CNQLClientDlg::ResetDeviceByAccount(std::wstring, std::wstring, std::wstring, std::wstring*,
                                         std::wstring, uint32_t*, bool, int* result, unsigned char*,
                                         uint32_t) {
    NotAvailable(result, L"ResetDeviceByAccount");
}
void CNQLClientDlg::SendUnlockCaptcha(std::wstring, int* result) {
    NotAvailable(result, L"SendUnlockCaptcha");
}
uint32_t CNQLClientDlg::GetUnlockErrorTimes(uint32_t*) {
    NotAvailable(nullptr, L"GetUnlockErrorTimes");
    return static_cast<uint32_t>(REGCALLBACK_NOT_AVAILABLE);
}
void CNQLClientDlg::GenUnlockPicCaptcha(std::wstring*) {
    NotAvailable(nullptr, L"GenUnlockPicCaptcha");
}
