// The main window's cloud timers: the heartbeat and the version check, each queued on the client
// worker when its timer fires and armed again by its reply; and the title bar's texts the version
// check and the network state give.
#pragma once

#include "afxwin.h"

class CImgButton;
class CStaticEx;

// What the cloud timers use of the window that holds them.
class CloudTimersHost {
public:
    // The window the timers are set on and the replies are posted to.
    virtual CWnd& TimerWindow() = 0;
    virtual CStaticEx& VersionLabel() = 0;
    virtual CStaticEx& ServerLabel() = 0;
    virtual CImgButton& CloudButton() = 0;

protected:
    ~CloudTimersHost() = default;
};

class CloudTimers : public CCmdTarget {
public:
    enum TimerId : UINT_PTR { kTimerHeartbeat = 1, kTimerVersionCheck = 2 };

    explicit CloudTimers(CloudTimersHost& host) : host_(host) {}

    // Both timers fire a second after the start; Stop kills them.
    void Start();
    void Stop();
    void SetVersionText(const wchar_t* text, bool result);

    int m_nHeartbeatMinutes = 5;
    int m_nVersionCheckMinutes = 30;

    void OnTimer(UINT_PTR id);
    LRESULT OnVersionCheckReply(WPARAM record, LPARAM);
    LRESULT OnHeartbeatReply(WPARAM record, LPARAM);
    LRESULT OnNetState(WPARAM state, LPARAM);
    LRESULT OnClientDownloadProgress(WPARAM total, LPARAM received);
    LRESULT OnClientInstalling(WPARAM, LPARAM);
    LRESULT OnClientUpdateResult(WPARAM result, LPARAM);
    LRESULT OnClientUpToDate(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    CloudTimersHost& host_;
};
