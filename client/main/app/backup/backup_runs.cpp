#include "backup_runs.h"

#include <cstdio>
#include <memory>

#include "backup/backup_names.h"
#include "backup/backup_store.h"
#include "backup_schedule.h"
#include "backup_first_gen_dialogs.h"
#include "backup_windows.h"
#include "base/clock.h"
#include "client_globals.h"
#include "device_context.h"
#include "device_state.h"
#include "dialog_msg_box.h"
#include "ensure_device_login.h"
#include "job_queue.h"
#include "token_jobs.h"
#include "popups/wait_msgbox.h"
#include "product_popups.h"

namespace {

constexpr wchar_t kReplyClass[] = L"NqxBackupRunReply";
constexpr uint32_t kNotStarted = kBackupStatusNotStarted;
constexpr uint32_t kNotBound = 0x64058002u;
constexpr wchar_t kBackupFailedText[] = L"您已取消数据备份或备份失败。";

// The run's owner as the MFC dialogs want it: the owner's own object when it has one.
class OwnerWnd {
public:
    explicit OwnerWnd(HWND owner) : wnd_(CWnd::FromHandlePermanent(owner)) {
        if (!wnd_ && owner && temporary_.Attach(owner)) wnd_ = &temporary_;
    }
    ~OwnerWnd() {
        if (wnd_ == &temporary_) temporary_.Detach();
    }
    OwnerWnd(const OwnerWnd&) = delete;
    OwnerWnd& operator=(const OwnerWnd&) = delete;
    CWnd* get() const { return wnd_; }

private:
    CWnd temporary_;
    CWnd* wnd_;
};

}  // namespace

nqx::client::BackupTokenInfo OpenTokenBackupInfo(const DeviceContext& device) {
    const tagDEVICEINFO token = device.Info();
    nqx::client::BackupTokenInfo info;
    info.informationValid = (token.dwFlags & DEVICEINFO_INFO_VALID) != 0;
    info.firmware = token.szFirmware;
    info.serial = token.szSerial;
    info.noteCount = static_cast<int32_t>(token.nNoteCount);
    info.bookCount = static_cast<int32_t>(token.nBookCount);
    return info;
}

namespace {

// The open token's serial number, or empty: the record keeps the serial of a token whose handle
// was closed (its status could not be read), which is no token to write for.
std::wstring SettingsSerial(const DeviceContext& device) {
    return device.HasToken() ? device.Serial() : std::wstring();
}

// The token a run began for. Its going sweeps the run's windows; a result shown after that sweep
// would stay over the page without a token, and under the next arrival's windows.
class RunToken {
public:
    explicit RunToken(const DeviceContext& device) : device_(device), serial_(SettingsSerial(device)) {}
    bool Stayed() const { return device_.HasToken() && SettingsSerial(device_) == serial_; }

private:
    const DeviceContext& device_;
    std::wstring serial_;
};

}  // namespace

std::wstring ReadTokenSetting(const DeviceContext& device, const wchar_t* key) {
    const std::wstring serial = SettingsSerial(device);
    if (serial.empty()) return {};
    wchar_t value[1024] = {};
    if (ReadConfigFun(serial.c_str(), key, value, sizeof(value)) < 0) return {};
    return value;
}

void WriteTokenSetting(const DeviceContext& device, const wchar_t* key, const std::wstring& value) {
    const std::wstring serial = SettingsSerial(device);
    if (!serial.empty()) WriteConfigFun(serial.c_str(), key, value.c_str());
}

BackupRuns::BackupRuns(BackupRunHost host) : host_(std::move(host)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ReplyProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kReplyClass;
    ::RegisterClassW(&wc);  // fails harmlessly once registered
    reply_.reset(
        ::CreateWindowW(kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr));
    ::SetWindowLongPtrW(reply_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ReloadRecords();
}

BackupRuns::~BackupRuns() {
    // A job still running replies to a window that is gone; its record stays queued until shutdown.
    ::SetWindowLongPtrW(reply_.get(), GWLP_USERDATA, 0);
}

void BackupRuns::ReloadRecords() {
    records_ = nqx::client::BackupStore(host_.dataFolder).LoadIndex().records;
}

LRESULT CALLBACK BackupRuns::ReplyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<BackupRuns*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_JOB_BACKUP) {
        if (self) {
            self->OnBackupReply(wParam, static_cast<uint32_t>(lParam));
        } else if (auto job = TakeJob(wParam)) {
            FreeDLLMemory(job->pData);
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

int BackupRuns::Message(const std::wstring& text, UINT type) {
    if (host_.message) return host_.message(L"Norqix", text, type);
    CDialog_MsgBox box;
    return static_cast<int>(
        box.ShowMsg(host_.owner, text.c_str(), L"Norqix", type, CDialog_MsgBox::kIconInformation));
}

void BackupRuns::OnBackupReply(WPARAM record, uint32_t status) {
    std::unique_ptr<tagDOWNLOAD_MSG> job = TakeJob(record);
    if (!job) return;
    if (job->nTag != run_) {
        // The late answer of a run the user already saw end: it must not count for the next one.
        FreeDLLMemory(job->pData);
        return;
    }
    replied_ = true;
    replyStatus_ = status;
    if (status == TOKEN_STATUS_OK) stored_ = Store(job->pData, job->nDataLen);
    FreeDLLMemory(job->pData);
    job->pData = nullptr;
    if (progress_) progress_->Close(1);
    if (stored_ && onListChanged) onListChanged();
}

bool BackupRuns::Store(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) return false;
    const int64_t now = nqx::CurrentUnixTime();
    nqx::client::AddBackupRequest request;
    request.blob = {data, length};
    request.token = OpenTokenBackupInfo(*host_.device);
    request.now = now;
    nqx::LocalTime local;
    if (automatic_ && nqx::ToLocalTime(now, &local)) {
        const nqx::client::BackupTexts texts = nqx::client::AutomaticBackupTexts(local);
        request.name = texts.name;
        request.note = texts.note;
    } else {
        request.name = name_;
        request.note = note_;
        request.requireTokenInfo = true;
    }
    const nqx::client::AddBackupResult result = nqx::client::BackupStore(host_.dataFolder).AddBackup(request);
    if (result.status != nqx::client::BackupStoreStatus::kOk) return false;
    records_ = result.records;
    return true;
}

uint32_t BackupRuns::RunJob() {
    replied_ = false;
    stored_ = false;
    replyStatus_ = 0;
    auto job = NewJob(reply_.get(), ++run_);
    const tagDEVICEINFO info = host_.device->Info();
    CopyField(job->szModel, info.szModel);
    CopyField(job->szFirmware, info.szFirmware);
    if (!QueueTokenJob(*host_.device, WM_JOB_BACKUP, std::move(job))) return kJobStatusNoDevice;
    const uint32_t status = ShowGetResponseMsgbox(*host_.device, L"提示", kBackupPressKeyText, host_.owner);
    if (status == TOKEN_STATUS_OK && !replied_) {
        // The token sends the backup after the key press; the reply closes this box, and no key
        // does: closed before it, the run would be reported failed and then stored.
        auto box = std::make_unique<WaitMsgbox>();
        box->CreateWnd(host_.owner, WND_POS_NONE, APP_MODULE_POPUP);
        box->SetMsg(UIMsgbox::kPictureInfo, L"提示", L"正在备份中...");
        box->CenterWindow();
        progress_ = box.get();
        if (!replied_) box->ShowModal();
        progress_ = nullptr;
    }
    return status;
}

void BackupRuns::WritePrevBackupTime() {
    WriteTokenSetting(*host_.device, L"PrevBackupTime",
                      std::to_wstring(static_cast<int32_t>(nqx::CurrentUnixTime())));
}

uint32_t BackupRuns::NewBackup() {
    if (!host_.device->NewGeneration()) return NewBackupFirstGeneration();
    const OpenRun open(*this);
    const RunToken token(*host_.device);
    if (!EnsureDeviceLogin(*host_.device, true)) return kNotStarted;
    int result = 0;
    {
        UINewBackupWnd window(&result, &name_, &note_, host_.callback);
        RunPopup(window, host_.owner);
    }
    if (result != 1) return kNotStarted;
    automatic_ = false;
    const uint32_t status = RunJob();
    if (status == TOKEN_STATUS_OK && stored_) {
        WritePrevBackupTime();
        if (token.Stayed()) {
            UIBackUpSuccess success(host_.callback);
            RunPopup(success, host_.owner);
        }
        return TOKEN_STATUS_OK;
    }
    // A token taken out ended the run itself, and the page already says it is gone.
    if (token.Stayed()) {
        // A time-out, a failed store: the user is told rather than left with a box that closed
        // without a word.
        Message(status == TOKEN_STATUS_KEY_CANCELLED ? kBackupCancelledText : kBackupFailedText);
    }
    return status == TOKEN_STATUS_OK ? kBackupStatusStoreFailed : status;
}

uint32_t BackupRuns::NewBackupFirstGeneration() {
    const OpenRun open(*this);
    const RunToken token(*host_.device);
    uint32_t status = kNotStarted;
    {
        OwnerWnd owner(host_.owner);
        CDlgBackup dialog(*host_.device, owner.get());
        const INT_PTR ended = dialog.DoModal();
        status = dialog.m_nStatus;
        if (ended == IDOK) {
            automatic_ = false;
            name_ = static_cast<const wchar_t*>(dialog.m_strName);
            note_ = static_cast<const wchar_t*>(dialog.m_strNote);
            if (Store(dialog.m_pData.get(), dialog.m_nDataLen)) {
                if (onListChanged) onListChanged();
            } else {
                status = kBackupStatusStoreFailed;
            }
        } else if ((status == kNotBound || status == TOKEN_STATUS_BACKUP_NOT_BOUND) && token.Stayed()) {
            // The token's own refusal of an unbound backup says the same: not "cancelled or failed".
            Message(L"Norqal尚未绑定，请到Norqal网站进行设备绑定。");
        }
    }  // the blob is released with the dialog
    if (status == TOKEN_STATUS_OK) WritePrevBackupTime();
    if (!token.Stayed()) return status;
    if (status == TOKEN_STATUS_OK) {
        Message(kBackupSucceededText);
    } else if (status != kNotStarted && status != kNotBound && status != TOKEN_STATUS_BACKUP_NOT_BOUND) {
        Message(kBackupFailedText);
    }
    return status;
}

uint32_t BackupRuns::RunScheduledBackupDialog(const std::function<void()>& started) {
    const OpenRun open(*this);
    tagDEVICEINFO info{};
    if (dev_getDeviceInformation(host_.device->Handle(), &info) == TOKEN_STATUS_NOT_ACTIVATED)
        return TOKEN_STATUS_NOT_ACTIVATED;
    OwnerWnd owner(host_.owner);
    const int compared = CompareARMVersionW(host_.device->Info().szFirmware, kOldestFirmware);
    if (compared > 0) {
        CDialog_AutoBack_Msg question(owner.get());
        if (question.DoModal() != IDOK) return kBackupStatusDeclined;
    }
    if (started) started();
    CDialog_AutoBackup run(*host_.device, host_.dataFolder, owner.get());
    run.m_bOldFirmware = compared < 0;
    const INT_PTR ended = run.DoModal();
    if (ended == IDOK) {
        WritePrevBackupTime();
        ReloadRecords();
        if (onListChanged) onListChanged();
    } else if (run.m_nResult == TOKEN_STATUS_OK) {
        return kBackupStatusStoreFailed;  // the dialog never ran: its initial result is no backup
    }
    return run.m_nResult;
}

bool BackupRuns::DeleteBackup(const std::string& fileName) {
    const OpenRun open(*this);
    if (Message(kDeleteBackupQuestion, MB_OKCANCEL) != IDOK) return false;
    const nqx::client::RemoveBackupResult result =
        nqx::client::BackupStore(host_.dataFolder).RemoveBackup(fileName);
    if (result.status != nqx::client::BackupStoreStatus::kOk &&
        result.status != nqx::client::BackupStoreStatus::kFileNotDeleted)
        return false;
    records_ = result.records;
    if (onListChanged) onListChanged();
    return true;
}

uint32_t BackupRuns::StartAutoBackup(bool beforeUpgrade, const std::function<void()>& started) {
    const OpenRun open(*this);
    tagDEVICEINFO info{};
    if (dev_getDeviceInformation(host_.device->Handle(), &info) == TOKEN_STATUS_NOT_ACTIVATED)
        return TOKEN_STATUS_NOT_ACTIVATED;
    if (beforeUpgrade) {
        if (CompareARMVersionW(host_.device->Info().szFirmware, kOldestFirmware) > 0) {
            int answer = 0;
            UIBackupPreHintWnd question(&answer);
            RunPopup(question, host_.owner);
            if (answer != 1) return kBackupStatusDeclined;
        }
    } else {
        // Only its OK agrees: a close by Alt+F4 or by the popup sweep when the token goes declines.
        int answer = 0;
        UIAutoBackupHintMsg hint(&answer);
        hint.CreateWnd(host_.owner, WND_POS_NONE, APP_MODULE_POPUP);
        hint.SetMsg(UIMsgbox::kPictureInfo, kReminderTitle, kReminderText);
        hint.CenterWindow();
        hint.ShowModal();
        if (answer != 1) return kBackupStatusDeclined;
    }
    if (started) started();
    automatic_ = true;
    const uint32_t status = RunJob();
    automatic_ = false;
    if (status == TOKEN_STATUS_OK && !stored_) return kBackupStatusStoreFailed;
    if (status == TOKEN_STATUS_OK || status == 1) WritePrevBackupTime();
    return status;
}

void BackupRuns::ScheduledReminder(bool bound) {
    if (Running()) return;
    const OpenRun open(*this);
    DeviceContext& device = *host_.device;
    if (!device.NewGeneration() && !bound) return;
    if (ReadTokenSetting(device, L"IsAutoBackup") != L"TRUE") return;
    const int32_t interval = ParseSettingNumber(ReadTokenSetting(device, L"BackupInterval"));
    const bool everyStart = interval == 0;
    if (!everyStart) {
        const int32_t previous = ParseSettingNumber(ReadTokenSetting(device, L"PrevBackupTime"));
        if (!IsBackupDue(nqx::CurrentUnixTime(), previous, interval)) return;
    }
    // At every start a second-generation token gets its own reminder and result windows; a backup
    // that the interval made due runs the same question and unseen run for both generations.
    const bool newGenWindows = device.NewGeneration() && everyStart;
    const RunToken token(device);
    const uint32_t status = newGenWindows ? StartAutoBackup(false) : RunScheduledBackupDialog();
    // A token taken out swept the question (or ended the run) with it; its result would stay over
    // the page without a token, under the next arrival's windows.
    if (!token.Stayed()) return;
    if (status == TOKEN_STATUS_OK) {
        if (newGenWindows) {
            UIBackUpSuccess success(host_.callback);
            RunPopup(success, host_.owner);
        } else {
            Message(kBackupSucceededText);
        }
    } else if (!everyStart && status != kBackupStatusStoreFailed && status != kBackupStatusNoLogin) {
        wchar_t text[96];
        std::swprintf(text, 96, L"备份已取消或备份失败。\r\n错误代码：0x%08X", status);
        Message(text);
    }
}
