// The power-on password windows: UIPasswordWnd (the main window's page for setting the first
// password or entering it) and UIModifyPinWnd (the modal change of the password, current then
// new). Each hands the password to the main window on the token's sequence, where the whole
// operation runs behind any other token work; the outcome comes back on the window's own thread.
#pragma once

#include <memory>
#include <string>

#include "NQLComm.h"
#include "basic_window.h"
#include "hosted_window.h"
#include "popups/skinned_window.h"
#include "popups/wait_msgbox.h"
#include "threading/window_tasks.h"

class CButtonGifUI;
class DeviceContext;
class RegCallBack;

// The text and the next-button state a result of the set or verify operation gives.
enum class NextButton { kEnabled, kDisabled, kUnchanged };
struct PinOutcome {
    std::wstring text;  // empty: the message line is left as it is
    bool setsText = false;
    NextButton next = NextButton::kUnchanged;
    bool clearsInput = false;  // a wrong password is not left in the box to be sent again
};
// For result 204 the token's own status decides: locked (status 2 bit 1) or cancelled; a status
// that cannot be read leaves everything as it is.
PinOutcome PinOutcomeFor(int result, TOKEN_STATUS statusAnswer, uint32_t status2);

class UIPasswordWnd : public popups::SkinnedWindow<HostedWindow> {
public:
    explicit UIPasswordWnd(DeviceContext& device);
    ~UIPasswordWnd() override;

    void InitWindow() override;
    void Init() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    void SetPrompt(const std::wstring& title, bool newPassword) override;
    void SetPromptReason(const std::wstring& reason) override;
    void ResetInput() override;
    void PageLeft() override;
    void KeyWaitEnded() override;
    bool WaitsForKey() const override { return Waiting(); }

    bool OnEditNotify(void* notification);
    bool OnNext(void* notification);
    bool OnResetDevice(void* notification);
    // Shows the outcome of a submission (on the window's thread); for a cancelled one, the token's
    // status as read right after it decides.
    void ShowResult(int result, TOKEN_STATUS statusAnswer = TOKEN_STATUS_OK, uint32_t status2 = 0);
    // Whether a submission's worker still waits for the token.
    bool Waiting() const { return m_tasks.Busy(); }

    CButtonGifUI* btn_hand = nullptr;
    DuiLib::CControlUI* btn_next = nullptr;
    DuiLib::CControlUI* btn_resetDevice = nullptr;
    DuiLib::CEditUI* edit_pwd = nullptr;
    DuiLib::CControlUI* l_pwd_count = nullptr;
    DuiLib::CControlUI* l_title = nullptr;
    DuiLib::CControlUI* l_Info = nullptr;
    DuiLib::CControlUI* l_info1 = nullptr;
    bool m_bNewPassword = false;
    std::wstring m_strPassword;
    DuiLib::CControlUI* l_setpwd = nullptr;
    DuiLib::CControlUI* l_setpwdEx = nullptr;
    bool m_bSetFlag = false;

private:
    void Submit(bool focusHand);
    void Abandon();
    // Ends a submission still waiting for the token's key and leaves the page as the token's own
    // cancel does: the text kept, the cancel word, the field usable again.
    void EndWait();
    // The length of the typed text in the ANSI code page, as the token's limits count it.
    int TypedBytes() const;
    DeviceContext& m_device;
    WindowTasks m_tasks;
};

// While a stage waits for the token's key, Escape, Enter and Alt+F4 change nothing: the wait ends by
// the token's answer or the press view's own buttons (再来一次, 取消).
class UIModifyPinWnd : public popups::KeepsWaitUnderLeavingKeys<popups::SkinnedWindow<BasicWindow>> {
public:
    explicit UIModifyPinWnd(DeviceContext& device);
    ~UIModifyPinWnd() override;

    void InitWindow() override;
    void Init() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    // Every way of closing (the buttons, a posted WM_CLOSE, destruction; Escape and Alt+F4 outside a
    // wait) ends the token's wait once.
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    bool OnCloseButton(void* notification);
    bool OnEditNotify(void* notification);
    bool OnNext(void* notification);
    bool OnAgain(void* notification);
    void ShowPressView(bool show);
    void ShowInputView(bool show);
    void ResetStep(bool showInput);
    // Acts on a stage's final token status (on the window's thread).
    void ShowStageResult(TOKEN_STATUS status);
    // What the user saw last in a message box of this window (tests read it).
    std::wstring m_lastMessage;

    DuiLib::CControlUI* btn_close = nullptr;
    DuiLib::CEditUI* edit_pwd = nullptr;
    DuiLib::CControlUI* l_count = nullptr;
    DuiLib::CControlUI* l_pwdInfo = nullptr;
    DuiLib::CControlUI* btn_next = nullptr;
    DuiLib::CControlUI* l_devImage = nullptr;
    DuiLib::CControlUI* l_pressInfo = nullptr;
    DuiLib::CControlUI* btn_cancel = nullptr;
    DuiLib::CControlUI* btn_again = nullptr;
    CButtonGifUI* btn_gif = nullptr;
    RegCallBack* m_pCallBack = nullptr;
    std::string m_strPin;
    bool m_bNewStage = false;
    bool m_bClosed = false;
    bool m_bRestart = false;

protected:
    bool WaitsForToken() const override { return m_tasks.Busy(); }

private:
    void MarkClosed();
    void Message(const std::wstring& text);
    DeviceContext& m_device;
    WindowTasks m_tasks;
};
