// The first hardware generation's backup windows. Its tokens make the backup themselves after the
// user confirmed on the token, so these dialogs run the backup job on the command thread and wait
// for its reply: CDlgBackup for a backup by hand, CDialog_AutoBack_Msg to ask before a scheduled
// or before-upgrade one, the hidden CDialog_AutoBackup that runs and stores that one, and the note
// CDlg_BackupShowMsg it shows while an old token waits for the user's authorisation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "atlimage.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "static_ex.h"

class DeviceContext;

// A blob that NQLComm handed out, released with FreeDLLMemory.
struct DllMemoryFree {
    void operator()(unsigned char* data) const;
};
using DllBlob = std::unique_ptr<unsigned char, DllMemoryFree>;

// No backup job ran (the dialog was closed before it started).
inline constexpr uint32_t kBackupStatusNotStarted = 0x8889u;
// The automatic run could not wait for the power-on password.
inline constexpr uint32_t kBackupStatusNoLogin = 0x6405D00Bu;
// The automatic run's store failures: file not created, not fully written, index not opened, index
// not fully written.
inline constexpr uint32_t kAutoBackupFileNotCreated = 0x64058004u;
inline constexpr uint32_t kAutoBackupFileNotWritten = 0x64058005u;
inline constexpr uint32_t kAutoBackupIndexNotOpened = 0x64058006u;
inline constexpr uint32_t kAutoBackupIndexNotWritten = 0x64058007u;

// A backup by hand: name and note, then the token's confirmation. Ends with IDOK only when the job
// answered 0x90009000; m_pData, m_nDataLen and m_nStatus then hold its result for the caller.
class CDlgBackup : public CDialogEx2 {
public:
    static constexpr int kNameChars = 16;
    static constexpr int kNoteChars = 512;

    explicit CDlgBackup(DeviceContext& device, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    void OnNameChanged();
    void OnNoteChanged();
    LRESULT OnBackupReply(WPARAM record, LPARAM status);

    CString m_strName = L"我的Norqal备份";
    CString m_strNote;
    DllBlob m_pData;
    uint32_t m_nDataLen = 0;
    uint32_t m_nStatus = kBackupStatusNotStarted;

    CButtonEx m_btnOK;
    CButtonEx m_btnCancel;

    DECLARE_MESSAGE_MAP()

private:
    void Counted(int editId, int counterId, int limit, CString& previous);

    DeviceContext& m_device;
    CString m_prevName;
    CString m_prevNote;
    bool m_bRunning = false;
};

// Asks before a scheduled backup: "开始备份" ends with IDOK, anything else with IDCANCEL.
class CDialog_AutoBack_Msg : public CDialogEx2 {
public:
    explicit CDialog_AutoBack_Msg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnPaint();
    void OnClose() { OnCancel(); }

    CButtonEx m_btnOK;
    CButtonEx m_btnCancel;

    DECLARE_MESSAGE_MAP()

private:
    CImage m_alert;
};

// The modeless note while an old token waits for the key press and the power-on password.
class CDlg_BackupShowMsg : public CDialogEx2 {
public:
    explicit CDlg_BackupShowMsg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // The run takes the note away; Enter or Escape in it would only hide the hint still needed.
    void OnOK() override {}
    void OnCancel() override {}

    CStaticEx m_text1;
    CStaticEx m_text2;
};

// Runs a scheduled or before-upgrade backup without showing itself and stores it as an automatic
// backup in dataFolder. Ends with IDOK once stored; m_nResult holds the outcome either way.
class CDialog_AutoBackup : public CDialogEx2 {
public:
    static constexpr UINT kNoteDelayMs = 2000;

    CDialog_AutoBackup(DeviceContext& device, std::wstring dataFolder, CWnd* parent = nullptr);
    ~CDialog_AutoBackup() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override {}
    void OnCancel() override {}  // Esc cannot end the run: the job's reply comes here
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id);
    LRESULT OnConfirmed(WPARAM, LPARAM);
    LRESULT OnBackupReply(WPARAM record, LPARAM status);

    bool m_bOldFirmware = false;
    uint32_t m_nResult = 0x90009000u;
    std::unique_ptr<CDlg_BackupShowMsg> m_pShowMsg;
    CStaticEx m_label;

    DECLARE_MESSAGE_MAP()

private:
    void CloseNote();
    uint32_t Store(const unsigned char* data, uint32_t length);

    DeviceContext& m_device;
    std::wstring m_dataFolder;
};
