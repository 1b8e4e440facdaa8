// CDlgWaitPressKey: runs one password-book job on the command thread and stays open, without a
// way out for the user, until the job's reply arrives. The creator fills the members, calls
// DoModal and reads the result members.
// A job the token answers with "waiting for the key" goes on waiting on the token's sequence; the
// dialog's thread only shows the hint meanwhile. A dialog destroyed before the key's answer (its
// owner going) ends the token's wait, so the work behind it is not held until the token's time-out.
#pragma once

#include <cstdint>
#include <memory>

#include "NQLComm.h"
#include "dialog_ex2.h"
#include "static_ex.h"
#include "threading/window_tasks.h"

class DeviceContext;

class CDlgWaitPressKey : public CDialogEx2 {
public:
    // The job runs on the token of `device`.
    explicit CDlgWaitPressKey(DeviceContext& device);

    int m_nCommand = 0;
    int m_nItemKind = 0;
    CString m_strTitle;
    CString m_strText;
    CString m_strAccount;
    int m_nCatalogId = 0;
    CString m_strCatalog;
    CString m_strOldCatalog;
    CString m_strFirmware;
    int m_bTokenOnly = 0;
    TOKEN_STATUS m_nResult;
    tagSECURITYBOOK_ITEM* m_pResultData;
    uint32_t m_nResultCount;

    CStaticEx m_staticConfirm;
    CStaticEx m_staticWait;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Enter, Escape and closing the window do nothing: only the reply ends the dialog.
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnJobReply(WPARAM record, LPARAM status);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    void WaitForKeyOnSequence();
    void End(TOKEN_STATUS status);

    DeviceContext& m_device;
    // The key wait on the token's sequence, made when the token asks for its key.
    std::unique_ptr<WindowTasks> m_keyWait;
    bool m_ended = false;  // an answer ended the dialog
};
