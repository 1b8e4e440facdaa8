// CPaintManagerUI: owns a window's control tree, draws it double-buffered and routes the window's
// input to its controls; also the process-wide instance and resource paths.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "duilib/ui_control.h"
#include "duilib/ui_defs.h"

namespace DuiLib {

struct TImageInfo;
struct TFontEntry;

// Reflected notifications of native child windows (WM_COMMAND, WM_CTLCOLOR...) arrive at the
// child as OCM__BASE + the original message.
#ifndef OCM__BASE
#define OCM__BASE (WM_USER + 0x1c00)
#endif

class UILIB_API CPaintManagerUI {
public:
    CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
    ~CPaintManagerUI();

    // Process-wide: the module the windows belong to, the folder skins are read from.
    static HINSTANCE GetInstance();
    static void SetInstance(HINSTANCE hInst);
    static CDuiString GetInstancePath();  // folder of the instance module, with a trailing backslash
    static HINSTANCE GetResourceDll();
    static void SetResourceDll(HINSTANCE hInst);
    static const CDuiString& GetResourcePath();
    static void SetResourcePath(LPCTSTR pStrPath);  // a trailing backslash is added when missing
    // Drops every loaded picture of every window and repaints, so skins are read anew.
    static void ReloadSkin();
    // Offers a message of the thread's loop to the pre-message filters of its window's paint
    // manager; true when one of them handled it.
    static bool TranslateMessage(const LPMSG pMsg);
    static void MessageLoop();

    void Init(HWND hWnd);
    HWND GetPaintWindow() const;
    bool IsUpdateNeeded() const;
    void NeedUpdate();
    void Invalidate();
    void Invalidate(RECT& rcItem);

    // Size of the window as the skin asks for it; resizes the window when it exists.
    SIZE GetInitSize() const;
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox();
    void SetSizeBox(RECT& rcSizeBox);
    RECT& GetCaptionRect();
    void SetCaptionRect(RECT& rcCaption);
    SIZE GetRoundCorner() const;
    void SetRoundCorner(int cx, int cy);
    SIZE GetMinInfo() const;
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const;
    void SetMaxInfo(int cx, int cy);
    bool IsBackgroundTransparent() const;
    void SetBackgroundTransparent(bool bTrans);

    // Fonts of the skin, by their id; the default font serves controls without one.
    HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    HFONT GetFont(int id);
    HFONT GetDefaultFont();
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    const TEXTMETRICW& GetFontInfo(HFONT hFont);
    DWORD GetDefaultDisabledColor() const;
    DWORD GetDefaultFontColor() const;

    // A picture of the resource folder (or an absolute path), loaded once; null when unreadable.
    const TImageInfo* GetImage(LPCTSTR bitmap);
    void RemoveAllImages();

    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;

    // Takes ownership of the tree (replacing any earlier one) and lays it out.
    bool AttachDialog(CControlUI* pControl);
    // Lays the tree out in the window's client area now (painting does it too when needed).
    void LayoutNow();
    bool InitControls(CControlUI* pControl, CControlUI* pParent = NULL);
    // Forgets every pointer to the control (focus, hover, capture, timers) before it goes.
    void ReapObjects(CControlUI* pControl);
    // Keeps a removed control alive until the current message has been handled.
    void AddDelayedCleanup(std::unique_ptr<CControlUI> pControl);
    CControlUI* GetRoot() const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(LPCTSTR pstrName) const;

    CControlUI* GetFocus() const;
    void SetFocus(CControlUI* pControl);
    // Moves the keyboard focus to the next (or previous) control that takes it.
    bool SetNextTabControl(bool bForward = true);
    // Whether the control can take the keyboard now: shown, enabled and a stop of Tab.
    static bool TakesKeyboard(const CControlUI* pControl);
    // The first field (an edit) of the tree, in its order, that takes the keyboard; null when none.
    CControlUI* FindFirstField() const;
    bool IsShowFocusCue() const;

    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const;

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // Delivers a notification: first to the sender's OnNotify delegates, then to every notifier.
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);

    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);

    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

private:
    bool IsOwnFieldFocused(CControlUI* pControl) const;
    // The paint window takes the keyboard for the manager's own focus change: not a return of the
    // keyboard from outside (WM_SETFOCUS then hands it to the focused control again).
    void PullKeyboard();
    void GiveKeyboardToFocus();
    // Closes every drop-down list of the window that is open; whether one was.
    bool CloseOpenDrop();
    struct TimerInfo;
    void Paint();
    void UpdateHover(POINT pt);
    void ProcessAsyncNotifications();
    void ApplyRoundCorner();
    TEventUI MakeEvent(int type, CControlUI* sender, WPARAM wParam, LPARAM lParam) const;

    HWND m_hWndPaint;
    std::unique_ptr<CControlUI> m_pRoot;
    CControlUI* m_pFocus;
    CControlUI* m_pEventHover;
    CControlUI* m_pEventClick;
    bool m_bMouseTracking;
    bool m_bPullingKeyboard = false;
    bool m_bKeyboardCame = false;  // the paint window has had the keyboard once
    bool m_bMouseCapture;
    bool m_bShowFocusCue;
    bool m_bUpdateNeeded;
    bool m_bFirstLayout;
    bool m_bBackgroundTransparent;
    SIZE m_szInitWindowSize;
    SIZE m_szMinWindow;
    SIZE m_szMaxWindow;
    SIZE m_szRoundCorner;
    RECT m_rcSizeBox;
    RECT m_rcCaption;

    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preFilters;
    std::vector<IMessageFilterUI*> m_filters;
    std::vector<std::unique_ptr<TimerInfo>> m_timers;
    UINT m_nextTimerId;
    std::vector<TNotifyUI> m_asyncNotify;
    std::vector<std::unique_ptr<CControlUI>> m_delayedCleanup;
    std::vector<std::unique_ptr<TFontEntry>> m_fonts;
    std::unique_ptr<TFontEntry> m_defaultFont;
    std::map<CDuiString, std::unique_ptr<TImageInfo>> m_images;
    std::map<CDuiString, CDuiString> m_defaultAttrs;
};

}  // namespace DuiLib
