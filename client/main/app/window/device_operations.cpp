// The windows run the password operations on the token's sequence: the checks, the opening with
// the fixed PIN, the key wait and the reopening with the new PIN all happen there, one operation at
// a time; only the window work (the page, popups) is posted to the window's thread, never waited
// for. The main window's shutdown ends a pending wait before it stops the sequence.
#include "device_operations.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <functional>
#include <cwchar>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "machine_code.h"
#include "client_globals.h"
#include "device_state.h"
#include "device_windows.h"
#include "unlock_dialogs.h"
#include "dialog_msg_box.h"
#include "page_overview.h"
#include "feedback.h"
#include "product_popups.h"
#include "secret_wipe.h"
#include "text/code_page.h"
#include "text/record_field.h"
#include "site_store_access.h"
#include "text/utf8.h"
#include "threading/window_tasks.h"
#include "key_wait.h"

namespace {

// The ANSI form of a password fits the token's buffer of 32 (setting, verifying) or 64 bytes.
constexpr size_t kPinBuffer = 32;
constexpr size_t kChangePinBuffer = 64;

bool LengthOutside(const std::wstring& password, const std::string& narrow) {
    return password.size() < 4 || password.size() > 16 || narrow.size() > kPinBuffer;
}

template <size_t N>
uint32_t FillPassword(const std::string& narrow, char (&buffer)[N]) {
    std::memset(buffer, 0, N);
    const size_t length = narrow.size() < N ? narrow.size() : N;
    std::memcpy(buffer, narrow.data(), length);
    return static_cast<uint32_t>(length);
}

struct PinAnswer {
    TOKEN_STATUS status;
    int result;
};
// A wait ended from outside the operation (by the window, or by another program on the token)
// leaves the token with nothing waiting: for the person that is a cancelled entry, not a silent one.
constexpr PinAnswer kSetPinAnswers[] = {{0x64050526, PIN_LOCKED},
                                        {TOKEN_STATUS_KEY_CANCELLED, PIN_CANCELLED},
                                        {TOKEN_STATUS_NO_WAIT, PIN_CANCELLED},
                                        {TOKEN_STATUS_KEY_TIMEOUT, PIN_TIMED_OUT}};
constexpr PinAnswer kVerifyPinAnswers[] = {{0x64050026, PIN_LOCKED},
                                           {0x64050126, PIN_WRONG_1_LEFT},
                                           {0x64050226, PIN_WRONG_2_LEFT},
                                           {0x64050326, PIN_WRONG_3_LEFT},
                                           {0x64050426, PIN_WRONG_4_LEFT},
                                           {0x64050526, PIN_WRONG_5_LEFT},
                                           {TOKEN_STATUS_KEY_CANCELLED, PIN_CANCELLED},
                                           {TOKEN_STATUS_NO_WAIT, PIN_CANCELLED},
                                           {TOKEN_STATUS_KEY_TIMEOUT, PIN_TIMED_OUT}};

template <size_t N>
void MapAnswer(const PinAnswer (&table)[N], TOKEN_STATUS status, int* result) {
    for (const PinAnswer& answer : table)
        if (answer.status == status && result) *result = answer.result;
}

// A power-on password step on the token: mode 1 the current password, 0 a new one; then the
// key-press wait, polled every sleepMs. A token that refuses to start the step (locked, busy) has
// given its final answer: the password is not sent to it.
template <size_t N>
TOKEN_STATUS SendPinStage(void* device, int mode, const std::string& password, int sleepMs) {
    if (password.size() > N) return TOKEN_STATUS_BAD_ARGUMENT;
    const TOKEN_STATUS started = dev_verify_modifyPIN_EM(device, mode);
    // A start that claims success before it has the password answers nothing about the password.
    if (started != TOKEN_STATUS_WAIT_KEY)
        return started == TOKEN_STATUS_OK ? TOKEN_STATUS_BAD_ANSWER : started;
    char buffer[N];
    const TOKEN_STATUS typed = dev_sendInput(device, buffer, FillPassword(password, buffer));
    ::SecureZeroMemory(buffer, sizeof buffer);
    if (typed != TOKEN_STATUS_WAIT_KEY && typed != TOKEN_STATUS_OK) {
        // The step still waits for input it will not get: it ends here, not at the token's time-out.
        EndPendingKeyWait(device);
        return typed;
    }
    return WaitForKey(device, static_cast<DWORD>(sleepMs));
}

INT_PTR ClientMessage(HWND owner, const CString& text, UINT icon) {
    CDialog_MsgBox box;
    return box.ShowMsg(owner, text, L"Norqix", 0x30, icon);
}

}  // namespace

std::wstring ULongToWString(unsigned long value) {
    wchar_t text[64] = {};
    std::swprintf(text, 63, L"%lu", value);
    return text;
}

BEGIN_MESSAGE_MAP(DeviceOperations, CCmdTarget)
ON_COMMAND(IDC_BTN_ACTIVATE, &DeviceOperations::OnActivateCommand)
ON_COMMAND(IDC_BTN_UNLOCK, &DeviceOperations::OnUnlockCommand)
ON_COMMAND(IDC_BTN_RESET_CLOCK, &DeviceOperations::OnResetClockCommand)
ON_COMMAND(IDC_BTN_RENAME, &DeviceOperations::OnRenameCommand)
ON_COMMAND(IDC_BTN_CHANGE_PIN, &DeviceOperations::OnChangePinCommand)
END_MESSAGE_MAP()

void DeviceOperations::Begin() {
    closing_ = false;
    window_.Begin();
}

void DeviceOperations::End() {
    closing_ = true;
    window_.End();
    unlock_.Drop();
    if (commands_) commands_->DropPending();
    commandRunning_ = false;
    // An operation waiting for the key press ends its wait; the sequence is stopped after this.
    EndPendingKeyWait(device_.Handle());
}

void DeviceOperations::Popup(int icon, const std::wstring& text) {
    window_.Run([this, icon, text] { PopupUIMsgbox(owner_.m_hWnd, icon, L"提示", text); });
}

// ---- Token operations ------------------------------------------------------------------------

// Any thread: it is how the window ends the key wait an operation on the sequence is in.
void DeviceOperations::ExitExclusiveMode() {
    dev_exitExclusiveMode(device_.Handle());
}

TOKEN_STATUS DeviceOperations::SetDeviceName(std::string name) {
    void* device = device_.Handle();
    dev_exitExclusiveMode(device);
    const TOKEN_STATUS status = dev_setDeviceParamater(device, 0, 0, 0, 0, 0, name.c_str());
    device_.ReadInfo();
    const tagDEVICEINFO info = device_.Info();
    // The label belongs to the window's thread; this runs on the token's sequence.
    std::wstring shown(info.szName, wcsnlen(info.szName, std::size(info.szName)));
    window_.Run([this, shown = std::move(shown)] { pages_.NewGenValue(0).SetWindowText(shown.c_str()); });
    return status;
}

void DeviceOperations::ShowPinLengthHint(std::string password, bool* withinLimits) {
    const uint32_t length = static_cast<uint32_t>(password.size());
    nqx::WipeAll(password);
    const tagDEVICEINFO info = device_.Info();
    const bool within = length >= info.nPinMinLength && length <= info.nPinMaxLength;
    if (withinLimits) *withinLimits = within;
    if (within) return;
    const std::wstring text = L"密码位数介于" + ULongToWString(info.nPinMinLength) + L"和" +
                              ULongToWString(info.nPinMaxLength) + L"之间！";
    PopupUIMsgbox(owner_.m_hWnd, 1, L"提示", text);
}

void DeviceOperations::SendOldPin(std::string password, TOKEN_STATUS* status) {
    const TOKEN_STATUS final = SendPinStage<kChangePinBuffer>(device_.Handle(), 1, password, 200);
    nqx::WipeAll(password);
    if (status) *status = final;
}

void DeviceOperations::SendNewPin(std::string password, TOKEN_STATUS* status) {
    const TOKEN_STATUS final = SendPinStage<kChangePinBuffer>(device_.Handle(), 0, password, 200);
    nqx::WipeAll(password);
    if (status) *status = final;
}

// Reopens the token with the PIN string after the token accepted it, then shows the device page.
void DeviceOperations::ReopenWithPin(const std::string& pin, int* resultWhenNoToken) {
    // The newest firmware known was the old token's: the window's thread reads it.
    window_.Run([] {
        g_bNewestFirmwareValid = false;
        std::fill(std::begin(g_newestFirmware), std::end(g_newestFirmware), L'\0');
    });
    const TokenOpenOutcome opened = device_.ReopenWithPin(pin);
    if (opened == TokenOpenOutcome::NoToken && resultWhenNoToken) *resultWhenNoToken = PIN_NO_TOKEN;
    if (opened == TokenOpenOutcome::Opened) window_.Run([this] { pages_.SwitchTo(kPageHome); });
}

void DeviceOperations::SetPowerOnPin(std::wstring password, bool* flag, int* result) {
    if (flag) *flag = false;
    EndPendingKeyWait(device_.Handle());
    std::string narrow = nqx::text::WideToAnsi(password);
    if (narrow == device_.FixedPin()) {
        if (result) *result = PIN_EQUALS_FIXED;
        nqx::WipeAll(narrow);
        nqx::WipeAll(password);
        return;
    }
    if (LengthOutside(password, narrow)) {
        if (result) *result = PIN_BAD_LENGTH;
        nqx::WipeAll(narrow);
        nqx::WipeAll(password);
        return;
    }
    const TokenOpenOutcome outcome = device_.OpenWithFixedPin().outcome;
    if (outcome != TokenOpenOutcome::Opened) {
        if (result) *result = outcome == TokenOpenOutcome::NoToken ? PIN_NO_TOKEN : PIN_OPEN_FAILED;
    } else if (const TOKEN_STATUS final = SendPinStage<kPinBuffer>(device_.Handle(), 0, narrow, 200);
               final == TOKEN_STATUS_OK) {
        ReopenWithPin(narrow, result);
    } else {
        MapAnswer(kSetPinAnswers, final, result);
    }
    nqx::WipeAll(narrow);
    nqx::WipeAll(password);
}

void DeviceOperations::VerifyPowerOnPin(std::wstring password, int* result) {
    std::string narrow = nqx::text::WideToAnsi(password);
    if (LengthOutside(password, narrow)) {
        if (result) *result = PIN_BAD_LENGTH;
        nqx::WipeAll(narrow);
        nqx::WipeAll(password);
        return;
    }
    const TOKEN_STATUS final = SendPinStage<kPinBuffer>(device_.Handle(), 1, narrow, 300);
    if (final == TOKEN_STATUS_OK)
        ReopenWithPin(narrow, nullptr);
    else
        MapAnswer(kVerifyPinAnswers, final, result);
    nqx::WipeAll(narrow);
    nqx::WipeAll(password);
}

uint32_t DeviceOperations::ActivateDevice(int* result) {
    const std::string serial = nqx::text::WideToUtf8(device_.Serial());
    unsigned char data[1024] = {};
    uint32_t length = sizeof data;
    const uint32_t answer = eCloud_getActiveDevData(serial.c_str(), data, &length);
    if (answer != 0) {
        if (result) *result = ACTIVATE_NO_DATA;
        return answer;
    }
    if (length > sizeof data) length = sizeof data;
    const TOKEN_STATUS status = dev_Activate(device_.Handle(), data, length);
    if (result) *result = status == TOKEN_STATUS_OK ? ACTIVATE_OK : ACTIVATE_REFUSED;
    return status;
}

void DeviceOperations::OnDeviceActivated() {
    // The pause lets the token restart into its activated state; shutdown cuts it short.
    for (int i = 0; i < 30 && !closing_; ++i) ::Sleep(100);
    window_.Run([this] { host_.TokenActivated(); });
}

// ---- Commands ----------------------------------------------------------------------------------

WindowTasks& DeviceOperations::Commands() {
    if (!commands_) commands_ = std::make_unique<WindowTasks>(device_.Runner());
    return *commands_;
}

bool DeviceOperations::StartCommand() {
    if (commandRunning_) return false;
    commandRunning_ = true;
    return true;
}

// The cloud's activation data and the token's activation run on the token's sequence; the answer
// comes back to the window. A click meanwhile starts nothing.
void DeviceOperations::OnActivateCommand() {
    if (!StartCommand()) return;
    struct Outcome {
        uint32_t answer = 0;
        bool success = false;
    };
    DeviceContext* device = &device_;
    const bool posted = Commands().PostTaskAndReplyWithResult<Outcome>(
        [device, serial = device_.SerialAnsi()] {
            Outcome outcome;
            unsigned char data[1024] = {};
            uint32_t length = sizeof data;
            outcome.answer = eCloud_getActiveDevData(serial.c_str(), data, &length);
            if (outcome.answer != NQLCOMM_CLOUD_OK) return outcome;
            if (length > sizeof data) length = sizeof data;
            outcome.success = dev_Activate(device->Handle(), data, length) == TOKEN_STATUS_OK;
            return outcome;
        },
        [this](Outcome outcome) {
            commandRunning_ = false;
            if (outcome.answer == NQLCOMM_CLOUD_NO_CONNECTION) {
                ClientMessage(owner_.m_hWnd, L"请将计算机连接互联网", CDialog_MsgBox::kIconInformation);
                return;
            }
            if (outcome.answer != NQLCOMM_CLOUD_OK) {
                CString text;
                text.Format(L"出错啦，请再尝试一次。\r\n\r\n错误代码：0x%08X。", outcome.answer);
                ClientMessage(owner_.m_hWnd, text, CDialog_MsgBox::kIconInformation);
                return;
            }
            RunActivationResult(outcome.success);
            if (outcome.success) host_.ShowDeviceState();
        });
    if (!posted) commandRunning_ = false;
}

// The token's reset code is read on the token's sequence; when it has none to give, the user types
// the one its screen shows. The cloud's answer and the token's reset run on the sequence too.
void DeviceOperations::OnResetClockCommand() {
    if (!StartCommand()) return;
    DeviceContext* device = &device_;
    const bool posted = Commands().PostTaskAndReplyWithResult<std::optional<std::string>>(
        [device]() -> std::optional<std::string> {
            char code[16] = {};
            if (dev_GetResetCode(device->Handle(), code, sizeof code) != TOKEN_STATUS_OK) return std::nullopt;
            return std::string(code, strnlen(code, sizeof code));
        },
        [this](std::optional<std::string> code) {
            if (!code) {
                CString typed;
                if (!AskResetCode(device_, &typed)) {
                    commandRunning_ = false;
                    return;
                }
                code = nqx::text::WideToAnsi(std::wstring(typed.GetString())).substr(0, 15);
            }
            ResetClock(*code);
        });
    if (!posted) commandRunning_ = false;
}

void DeviceOperations::ResetClock(const std::string& resetCode) {
    DeviceContext* device = &device_;
    const bool posted = Commands().PostTaskAndReplyWithResult<bool>(
        [device, resetCode, serial = device_.SerialAnsi()] {
            // The buffer's size goes in as its capacity: the service's data is never written past it.
            unsigned char data[128] = {};
            uint32_t length = sizeof data;
            const uint32_t answer =
                eCloud_resetTime(serial.c_str(), resetCode.c_str(), MachineCode().c_str(), data, &length);
            return answer == NQLCOMM_CLOUD_OK && length <= sizeof data &&
                   dev_Activate(device->Handle(), data, length) == TOKEN_STATUS_OK;
        },
        [this](bool success) {
            commandRunning_ = false;
            RunClockResetResult(device_, success);
            host_.RefreshTokenState();
        });
    if (!posted) commandRunning_ = false;
}

void DeviceOperations::OnRenameCommand() {
    RunRenameDialog(&host_.OperationsCallBack(), device_);
}

void DeviceOperations::OnChangePinCommand() {
    RunChangePinWindow(owner_.m_hWnd, &host_.OperationsCallBack(), device_);
}

void DeviceOperations::OnUnlockCommand() {
    // A click while a flow asks or shows its dialogs starts none.
    unlock_.Start(owner_.m_hWnd, device_, [this] { host_.TokenUnlocked(); });
}

// ---- Factory reset through the account, and the site feedback ---------------------------------

namespace {

std::string ToAnsi(const std::wstring& text) {
    char buffer[512] = {};
    nqx::text::WideToCodePageField(buffer, text);
    return buffer;
}

bool IsAccountText(const std::wstring& account) {
    return isValidPhoneNumber(account.c_str()) || isValideMail(account.c_str());
}

struct Mapping {
    uint32_t answer;
    int result;
};
// The cloud's refusals of a factory reset as the reset window's results.
constexpr Mapping kResetRefusals[] = {{19, 8},  {1, 9},  {20, 10}, {21, 12}, {23, 13}, {22, 14},
                                      {24, 16}, {3, 17}, {14, 15}, {7, 11},  {5, 18}};
// The bind-token fetch's failures.
constexpr Mapping kBindTokenFailures[] = {{3, 17},  {4, 6},   {5, 18},  {6, 11}, {16, 19},
                                          {20, 10}, {21, 12}, {22, 14}, {28, 8}};

template <size_t N>
bool MapTo(const Mapping (&table)[N], uint32_t answer, int* result) {
    for (const Mapping& m : table)
        if (m.answer == answer) {
            if (result) *result = m.result;
            return true;
        }
    return false;
}

// The unlock captcha's picture into path; false when the service made none.
bool MakeUnlockPicture(std::wstring* path) {
    wchar_t buffer[260] = {};
    if (eCloud_genPicCaptcha(80, 30, "unlock", buffer, 260) != NQLCOMM_CLOUD_OK) return false;
    if (path) *path = buffer;
    return true;
}

}  // namespace

void DeviceOperations::SendUnlockCaptcha(std::wstring account, int* result) {
    if (account.empty()) {
        if (result) *result = 150;
        return;
    }
    if (!IsAccountText(account)) {
        if (result) *result = 154;
        return;
    }
    const std::string narrow = ToAnsi(account);
    const uint32_t exists = eCloud_checkAccountExist(narrow.c_str());
    if (exists == NQLCOMM_CLOUD_NO_ACCOUNT) {
        if (result) *result = 157;
        return;
    }
    if (exists == NQLCOMM_CLOUD_NO_CONNECTION) {
        if (result) *result = 158;
        return;
    }
    if (exists != NQLCOMM_CLOUD_OK) Popup(2, L"参数错误！");
    const bool mobile = isValidPhoneNumber(account.c_str()) != 0;
    uint32_t wait = 180;
    const uint32_t sent =
        eCloud_sendCaptcha(mobile ? "" : narrow.c_str(), mobile ? narrow.c_str() : "", "unlock", &wait);
    if (sent == NQLCOMM_CLOUD_OK) {
        if (result) *result = 155;
        return;
    }
    if (result) *result = 156;
    Popup(2, L"请确认账号与Norqal是否一致！");
}

uint32_t DeviceOperations::GetUnlockErrorTimes(uint32_t* times) {
    return eCloud_getErrorTimes("unlock", times);
}

void DeviceOperations::GenUnlockPicCaptcha(std::wstring* picturePath) {
    // The failure text differs: the picture asked for by the window, or the one after refusals.
    if (!MakeUnlockPicture(picturePath)) Popup(1, L"图形校验码生成失败");
}

void DeviceOperations::ResetDeviceByAccount(std::wstring account, std::wstring password, std::wstring code,
                                            std::wstring* picturePath, std::wstring pictureCaptcha,
                                            uint32_t* errorTimes, bool codeRequired, int* result,
                                            unsigned char* resetData, uint32_t resetDataCapacity) {
    // The account password and the check code go on every way out.
    const struct WipeSecrets {
        std::wstring& password;
        std::wstring& code;
        ~WipeSecrets() {
            secret::Wipe(password);
            secret::Wipe(code);
        }
    } wipeSecrets{password, code};
    if (account.empty()) {
        if (result) *result = 3;
        return;
    }
    if (!IsAccountText(account)) {
        if (result) *result = 7;
        return;
    }
    const std::string narrowAccount = ToAnsi(account);
    const uint32_t exists = eCloud_checkAccountExist(narrowAccount.c_str());
    if (exists == NQLCOMM_CLOUD_NO_ACCOUNT || exists == NQLCOMM_CLOUD_NO_CONNECTION) {
        if (result) *result = exists == NQLCOMM_CLOUD_NO_ACCOUNT ? 5 : 6;
        return;
    }
    if (exists != NQLCOMM_CLOUD_OK) {
        Popup(1, L"错误码信息是 " + std::to_wstring(exists));
        return;
    }
    if (password.empty()) {
        if (result) *result = 4;
        return;
    }
    if (codeRequired && code.empty()) {
        if (result) *result = 19;
        return;
    }
    // A person who left the reset page meanwhile is not reset on behalf of: the cloud is not asked.
    if (!WindowTasks::CurrentTaskWanted()) return;
    std::string narrowPassword = ToAnsi(password), narrowCode = ToAnsi(code);
    uint32_t length = resetDataCapacity;
    uint32_t count = 0;
    const uint32_t answer = eCloud_resetFactory(
        device_.SerialAnsi().c_str(), narrowAccount.c_str(), narrowPassword.c_str(), narrowCode.c_str(),
        MachineCode().c_str(), ToAnsi(pictureCaptcha).c_str(), resetData, &length, &count);
    if (answer != NQLCOMM_CLOUD_OK) {
        nqx::WipeAll(narrowPassword);
        nqx::WipeAll(narrowCode);
        if (errorTimes) *errorTimes = count;
        MapTo(kResetRefusals, answer, result);
        if (count >= 3 && !MakeUnlockPicture(picturePath)) Popup(1, L"生成验证码失败！");
        return;
    }
    // The token's fresh state needs the binding token the service issued with the reset.
    unsigned char token[64] = {};
    uint32_t tokenLength = sizeof token;
    const uint32_t fetched =
        eCloud_get_bToken(device_.SerialAnsi().c_str(), narrowAccount.c_str(), narrowPassword.c_str(),
                          narrowCode.c_str(), MachineCode().c_str(), 0, token, &tokenLength);
    nqx::WipeAll(narrowPassword);
    nqx::WipeAll(narrowCode);
    if (fetched != NQLCOMM_CLOUD_OK) {
        if (!MapTo(kBindTokenFailures, fetched, result) && result) *result = 2;
        return;
    }
    device_.StoreBindToken(token);
    ::SecureZeroMemory(token, sizeof token);
    const bool reopened = device_.ReopenWithBindToken();
    if (result) *result = reopened ? 0 : 2;
}

bool DeviceOperations::SubmitUserFeedback(std::wstring siteAddress, std::wstring siteName) {
    class StoreList : public FeedbackList {
    public:
        bool AddFeedback(const std::string& site, const std::string& name, const std::string& date) override {
            auto& store = TheSiteStore();
            return store.addFeedback && store.addFeedback(site, name, date);
        }
    } list;
    return ::SubmitUserFeedback(device_, siteAddress.c_str(), siteName.c_str(), list);
}
