// The MFC host dialogs of the main window's pages that show skinned windows: each is a child
// dialog whose template holds one placeholder static, which the host turns into its hosted
// window (HostedWindow::SubclassWindow). The hosted windows themselves come from their own
// features; the main window hands each host a maker for its window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afxwin.h"
#include "dialog_ex2.h"
#include "hosted_window.h"

class RegCallBack;

using HostedWindowMaker = std::function<std::unique_ptr<HostedWindow>()>;

// What becomes of a key typed into a page's skinned window.
enum class PageKey {
    kDeliver,  // to the window it was typed into, as in any window of the skin
    kDrop,     // nothing
    kCancel,   // the page's Esc: the holding window's cancel
};
// Enter goes only to a native field of the skin (it reports "return" to its page); on the skin
// itself it would press the focused button, and Enter does nothing in the main window. Esc is the
// holding window's. Tab and every other key stay the skin's own (it moves the focus among its own
// controls, in their order).
PageKey PageKeyOf(const MSG& msg, HWND skin);
// Whether a message is a key typed into the skin or one of its native fields.
bool IsKeyInSkin(const MSG& msg, HWND skin);

// Makers of the skinned windows the host dialogs embed; each feature that brings a window sets
// its maker before the main window is created. A host without a maker stays an empty page.
struct HostedWindowMakers {
    HostedWindowMaker flashLogin, password, bind, bindStep2, resetDevice, active, feedback;
};

// The pattern shared by the seven hosts, over the host's base dialog class.
template <class Base>
class HostDialog : public Base {
public:
    HostDialog(UINT templateId, UINT placeholderId, HostedWindowMaker maker)
        : Base(templateId, nullptr), m_placeholderId(placeholderId), m_maker(std::move(maker)) {}
    ~HostDialog() override { DestroyHosted(); }

    // Does not call the base's OnInitDialog: the host keeps its template's empty caption.
    BOOL OnInitDialog() override {
        HWND placeholder = ::GetDlgItem(this->m_hWnd, static_cast<int>(m_placeholderId));
        if (placeholder && m_maker) {
            m_pWnd = m_maker();
            if (m_pWnd) {
                m_pWnd->m_pCallBack = m_pCallBack;
                m_pWnd->SubclassWindow(placeholder);
            }
        }
        OnHosted(placeholder);
        return TRUE;
    }

    // Stores the main window's call-back in the hosted window (now or once it is made).
    virtual void SetCallBack(RegCallBack* callBack) {
        m_pCallBack = callBack;
        if (m_pWnd) m_pWnd->m_pCallBack = callBack;
    }

    void Reset() {
        if (m_pWnd) m_pWnd->ResetInput();
    }

    // Takes the subclassing off before the window object goes.
    void DestroyHosted() {
        if (!m_pWnd) return;
        m_pWnd->Unsubclass();
        m_pWnd.reset();
    }

    HostedWindow* Hosted() const { return m_pWnd.get(); }

    // A page never ends itself: the dialog's OK and cancel (Enter and Esc reaching the host, or
    // its commands) are the main window's, whose page it is. Ending it would hide the page with
    // nothing to bring it back.
    void OnOK() override { PassToHolder(IDOK); }
    void OnCancel() override { PassToHolder(IDCANCEL); }

    // Keys typed into the skinned window are not the dialog manager's: it would make Enter and Esc
    // the host's OK and cancel and move Tab through the host's own (empty) order or the main
    // window's, out of the page.
    BOOL PreTranslateMessage(MSG* msg) override {
        const HWND skin = m_pWnd ? m_pWnd->GetHWND() : nullptr;
        if (!IsKeyInSkin(*msg, skin)) return Base::PreTranslateMessage(msg);
        switch (PageKeyOf(*msg, skin)) {
            case PageKey::kDeliver:
                ::TranslateMessage(msg);
                ::DispatchMessageW(msg);
                break;
            case PageKey::kCancel:
                OnCancel();
                break;
            case PageKey::kDrop:
                break;
        }
        return TRUE;
    }
    HWND Placeholder() const { return ::GetDlgItem(this->m_hWnd, static_cast<int>(m_placeholderId)); }

protected:
    // The main window hides a page by hiding its host (lParam 0: a ShowWindow of the host itself).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SHOWWINDOW && !wParam && lParam == 0 && m_pWnd) m_pWnd->PageLeft();
        return Base::WindowProc(message, wParam, lParam);
    }
    virtual void OnHosted(HWND) {}
    DuiLib::CControlUI* Find(const wchar_t* name) const {
        return m_pWnd ? m_pWnd->GetPaintManagerUI()->FindControl(name) : nullptr;
    }

    std::unique_ptr<HostedWindow> m_pWnd;
    RegCallBack* m_pCallBack = nullptr;

private:
    void PassToHolder(UINT id) {
        const HWND holder = ::GetAncestor(this->m_hWnd, GA_ROOT);
        if (holder && holder != this->m_hWnd) ::SendMessageW(holder, WM_COMMAND, id, 0);
    }

    UINT m_placeholderId;
    HostedWindowMaker m_maker;
};

// Token activation (pages 7 and 14). Its window reads the process-wide call-back pointer.
class CDialog_ActiveDlg : public HostDialog<CDialogEx2> {
public:
    explicit CDialog_ActiveDlg(HostedWindowMaker maker);
    void SetCallBack(RegCallBack* callBack) override;
    void EnableActiveButton();
};

// Cloud login and binding (page 15).
class CDialog_BindDlg : public HostDialog<CDialogEx> {
public:
    explicit CDialog_BindDlg(HostedWindowMaker maker);
    void SetAccountTips(const std::wstring& text);
};

// Binding check code (page 16).
class Dialog_BindDlgStep2 : public HostDialog<CDialogEx2> {
public:
    explicit Dialog_BindDlgStep2(HostedWindowMaker maker);
    void SetAccount(const std::wstring& account);
    void RestartCountdown();
};

// Quick login (page 13). Its window is published for the quick-login mouse hook.
class CDialog_flashLogin : public HostDialog<CDialogEx2> {
public:
    explicit CDialog_flashLogin(HostedWindowMaker maker);
    ~CDialog_flashLogin() override;
    void HideHint();
    void RefreshSites();

protected:
    void OnHosted(HWND placeholder) override;
};

// Setting and entering the power-on password (pages 17 and 18).
class CDialog_PwdDlg : public HostDialog<CDialogEx2> {
public:
    explicit CDialog_PwdDlg(HostedWindowMaker maker);
    void SetPrompt(const std::wstring& prompt, bool newPassword);
    void SetPromptReason(const std::wstring& reason);
};

// Factory reset through the cloud account (page 20). No input method in its placeholder.
class Dialog_Reset_Device : public HostDialog<CDialogEx2> {
public:
    explicit Dialog_Reset_Device(HostedWindowMaker maker);
    void StopCountdown();

protected:
    void OnHosted(HWND placeholder) override;
};

// Site feedback (page 21).
class Dialog_UserFeedup : public HostDialog<CDialogEx2> {
public:
    explicit Dialog_UserFeedup(HostedWindowMaker maker);
    void Refresh();
};

// The call-back the activation window reads, and the quick-login window its mouse hook reads.
extern RegCallBack* g_pActiveCallBack;
extern HostedWindow* g_pFlashLoginWnd;
