// The main window's token detection: the token found at start and at each device notice (a real
// token's WM_DEVICECHANGE, or the virtual-token watch, which gives the same notice), its opening,
// and the token state it reads into the token's home (DeviceContext).
#pragma once

#include <memory>
#include <string>

#include "afxwin.h"
#include "base/unique_resource.h"
#include "device_context.h"
#include "threading/thread_handler.h"

class VirtualTokenWatch;

// What the detection uses of the window that holds it; called on the window's thread.
class TokenDetectionHost {
public:
    // No usable token: the client's popups close, an upgrade's backup choice and the second
    // generation's armed backup reminder are dropped.
    virtual void NoUsableToken() = 0;
    // A notice concerns a token: the book's lists are read again and the binding reminder may
    // show again.
    virtual void TokenNoticed() = 0;
    // The token open changed: one came where none or another was open, or the open one is gone.
    // What is asked once per arrival of a token may be asked again.
    virtual void TokenArrivedOrLeft() = 0;
    virtual void QueueFirmwareList() = 0;
    // The page and presence text for the token a notice left open, or for none.
    virtual void ShowNoticedToken() = 0;

protected:
    ~TokenDetectionHost() = default;
};

// The pages a detection touches (the main window's pages).
class DetectedPages {
public:
    // The pages a token fills, made before it is detected.
    virtual void EnsurePages() = 0;
    // Hides the page shown, from the second generation's set of pages or the first's, and marks
    // none shown.
    virtual void HideCurrent(bool newGenPages) = 0;

protected:
    ~DetectedPages() = default;
};

class TokenDetection : public CCmdTarget {
public:
    // The notices come to window; what a detection finds goes into device. The window starts with
    // no token open.
    TokenDetection(TokenDetectionHost& host, CWnd& window, DeviceContext& device, DetectedPages& pages);
    ~TokenDetection() override;

    // Closes, finds, opens and classifies the token; fills the token's home with what it found.
    void DetectDevice();
    // First generation: the token's information read again, the token reopened first on reopen.
    void OpenDevice(BOOL reopen);
    void CloseDevice();
    // The open token's information read again (a page about to show it).
    void ReadInfo();
    // Whether a power-on password is set, asked of the open token again: it may have been set
    // since the detection. Without an answer what was known stays.
    void ReadPinSet();
    BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    LRESULT OnDeviceChangeMessage(WPARAM event, LPARAM data);

    // Device notices for the window: those of the token's interfaces, and the virtual-token
    // watch's (reported through the window's thread handler) in a build and run that asks for it.
    void StartNotices(ThreadHandler& windowThread);
    // The watch reports through the window's thread handler: it ends before the handler.
    void EndWatch();
    void EndNotices();

    // Whether the last detection chose the second generation's set of pages.
    bool NewGenPages() const { return m_bNewGenPages; }
    // Whether the window started with a second-generation token (its start reminders are armed
    // then); set once by the window's start.
    bool NewGenStart() const { return m_bNewGenStart; }
    void MarkNewGenStart() { m_bNewGenStart = true; }
    // While kept, a detection leaves the page shown and the popups open (the firmware's restart
    // waits for the token to come back).
    bool KeepsPage() const { return m_bKeepPage; }
    void KeepPage(bool keep) { m_bKeepPage = keep; }

    DECLARE_MESSAGE_MAP()

private:
    static void UnregisterNotice(HDEVNOTIFY notice);
    using DeviceNotice = nqx::UniqueResource<HDEVNOTIFY, &TokenDetection::UnregisterNotice, nullptr>;

    static void __cdecl OnVirtualTokensChanged(void* self);

    TokenDetectionHost& host_;
    CWnd& window_;
    DetectedPages& pages_;
    DeviceContext& device_;
    bool m_bNewGenPages = false;
    bool m_bNewGenStart = false;
    bool m_bKeepPage = false;
    std::unique_ptr<VirtualTokenWatch> m_watch;
    DeviceNotice m_notifyCdrom;
    DeviceNotice m_notifyHid;
};
