// A skinned window that lives inside an MFC host dialog: the host's placeholder static is
// subclassed and the skin is built into it, as DuiLib builds one into a window it creates.
#pragma once

#include <string>

#include "basic_window.h"

class RegCallBack;

class HostedWindow : public BasicWindow {
public:
    // Subclasses the placeholder and builds the skin into it; returns the handle.
    virtual HWND SubclassWindow(HWND placeholder);

    // What the main window asks of its hosted windows when it shows their pages. A window
    // implements those of its own page; the base has nothing to reset, prompt or refresh.
    virtual void ResetInput() {}
    virtual void SetPrompt(const std::wstring& /*prompt*/, bool /*newPassword*/) {}
    // A line above the prompt that says why it is asked, until the prompt is set again.
    virtual void SetPromptReason(const std::wstring& /*reason*/) {}
    virtual void SetAccount(const std::wstring& /*account*/) {}
    virtual void StartCountdown() {}
    virtual void StopCountdown() {}
    virtual void RefreshList() {}
    virtual void HideHint() {}
    virtual void BuildMySiteList() {}
    // The page was hidden (the main window shows another): what the person asked for on it and
    // has not got yet is dropped, a key wait it started ended.
    virtual void PageLeft() {}
    // The main window ended the token's key wait while the page stays (hidden to the tray, the
    // exit question, the settings): a request that waited for the key is given back unsent.
    virtual void KeyWaitEnded() {}
    // Whether a request of the page waits for the token's key now.
    virtual bool WaitsForKey() const { return false; }

    // Gives the keyboard to the page, whose window is shown: to the control that has its focus
    // (an edit opens its field again), or to its first field when that control can no longer take
    // it or, with fieldFirst (the page shown anew), is not a field.
    void TakeKeyboard(bool fieldFirst);

    RegCallBack* m_pCallBack = nullptr;

    friend void AttachSkin(HostedWindow& window);
};

// Builds the window's skin into its already existing, subclassed window. Without the "res" folder
// beside the program the window stays without a skin; a skin file that does not load ends the
// process with code 1 after a message.
void AttachSkin(HostedWindow& window);
