// The main window's cloud timers: the heartbeat and the version check, each queued on the client
// worker when its timer fires and armed again by its reply; and the title bar's texts the version
// check and the network state give.
#pragma once

#include "afxwin.h"

class CImgButton;
class CStaticEx;

// What the cloud timers use of the window that holds them.
class CloudTimers : public CCmdTarget {
public:
    enum TimerId : UINT_PTR { kTimerHeartbeat = 1, kTimerVersionCheck = 2 };

    // The timers are set on window and the replies posted to it; the cloud's texts go to the band's
    // labels and the cloud button.
    CloudTimers(CWnd& window, CStaticEx& version, CStaticEx& server, CImgButton& cloud)
        : window_(window), version_(version), server_(server), cloud_(cloud) {}

    // Both timers fire a second after the start; Stop kills them.
    void Start();
    void Stop();
    void SetVersionText(const wchar_t* text, bool result);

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
    int m_nHeartbeatMinutes = 5;
    int m_nVersionCheckMinutes = 30;
    CWnd& window_;
    CStaticEx& version_;
    CStaticEx& server_;
    CImgButton& cloud_;
};
