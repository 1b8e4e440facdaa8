// The three worker threads of the main window. Each runs the jobs posted to it one at a time and
// posts the reply (the job's own message number, the record as wParam) back to hwndReply.
//   CDownloadClientThread  version check and heartbeat (cloud)
//   CDownloadCommandThread token jobs (password book, notes, backup, restore)
//   CDownloadOtherThread   firmware list, download and upgrade
#pragma once

#include "afxwin.h"

class CDownloadClientThread : public CWinThread {
    DECLARE_DYNCREATE(CDownloadClientThread)

public:
    void OnVersionCheck(WPARAM record, LPARAM);
    void OnHeartbeat(WPARAM record, LPARAM logPath);

    DECLARE_MESSAGE_MAP()
};

class CDownloadCommandThread : public CWinThread {
    DECLARE_DYNCREATE(CDownloadCommandThread)

public:
    // One handler for every token job: the table in worker_threads.cpp says what each calls.
    void OnTokenJob(UINT job, WPARAM record, LPARAM device);

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CDownloadOtherThread : public CWinThread {
    DECLARE_DYNCREATE(CDownloadOtherThread)

public:
    void OnFirmwareList(WPARAM record, LPARAM);
    void OnFirmwareDownload(WPARAM record, LPARAM);
    void OnFirmwareUpgrade(WPARAM record, LPARAM device);

    DECLARE_MESSAGE_MAP()
};

// The narrow form (system ANSI code page) of a wide field, as NQLComm takes texts.
std::string ToAnsi(const wchar_t* text);
