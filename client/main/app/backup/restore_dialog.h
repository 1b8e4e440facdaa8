// CDlgRestore: puts one backup file back into the token. It reads the file, runs the restore job
// on the command thread and turns the token's answer into a message; when the backup is another
// token's, the user types that token's backup key on the on-screen keys and the restore starts
// again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "button_ex.h"
#include "dialog_ex2.h"

class DeviceContext;

class CDlgRestore : public CDialogEx2 {
public:
    // title, text, MB_OK; empty: the client's message box owned by the dialog.
    using MessageFn = std::function<int(const std::wstring& title, const std::wstring& text, UINT type)>;

    CDlgRestore(DeviceContext& device, std::wstring dataFolder, std::string fileName, MessageFn message = {},
                CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT OnRestoreReply(WPARAM record, LPARAM status);
    LRESULT OnKeyEntered(WPARAM, LPARAM);
    LRESULT OnKeyCancelled(WPARAM, LPARAM);

    std::wstring m_strFilePath;
    int32_t m_nKeyTries = 0;
    CButtonEx m_btnOK;
    CButtonEx m_btnCancel;

    DECLARE_MESSAGE_MAP()

private:
    void StartRestore();
    void RunKeyWindow();
    void AfterKeyEntry(bool entered);
    void Say(const std::wstring& text, const wchar_t* title = L"Norqix");

    DeviceContext& m_device;
    std::wstring m_dataFolder;
    std::string m_fileName;
    MessageFn m_message;
    std::vector<uint8_t> m_blob;  // the job's data, kept until its reply
    bool m_bRunning = false;
    bool m_bKeyWindowOpen = false;
    int m_keyOutcome = 0;  // 1 entered, -1 cancelled, while the key window is open
};

// Command 1054 of the backup page: restores the backup whose file the selected record names.
// The caller re-reads the token afterwards whatever the result (its lists, its information).
INT_PTR RunRestore(DeviceContext& device, CWnd* owner, const std::wstring& dataFolder,
                   const std::string& fileName, CDlgRestore::MessageFn message = {});

// The message for a restore job's status, or null for the statuses that need no message (success
// shows "恢复成功。", the key statuses open the key window).
const wchar_t* RestoreFailureText(uint32_t status);
