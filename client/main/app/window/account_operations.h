// The main window's cloud-account operations: logging in to bind the token, binding it, signing up
// and binding in one go, and resetting the account password. They run where the account windows
// call them, never on a window's thread: the binding's and the sign-up's on the token's sequence,
// where the token's state changes through DeviceContext; the account password reset's on a worker.
// Page switches, the cursor and popups are posted to the window's thread without waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "afxwin.h"
#include "device_context.h"
#include "window_work.h"

// What the account operations use of the window that holds them: window work only, called on the
// window's thread (the operations post it there).
class AccountOperationsHost {
public:
    virtual void SwitchPage(int page) = 0;
    // The binding's second step for the account.
    virtual void ShowBindStep2(const std::wstring& account) = 0;
    virtual void ShowSetPinPage() = 0;
    virtual void ShowEnterPinPage() = 0;

protected:
    ~AccountOperationsHost() = default;
};

class AccountOperations : public CCmdTarget {
public:
    // owner: the window the operations' boxes belong to.
    AccountOperations(AccountOperationsHost& host, CWnd& owner, DeviceContext& device)
        : host_(host), owner_(owner), device_(device) {}

    // Begin at the window's start, on its thread; End at its shutdown drops the window work not
    // yet run.
    void Begin();
    void End();

    void LoginForBind(std::wstring account, std::wstring password, std::wstring pictureCaptcha,
                      std::wstring* picturePath, uint32_t* errorTimes, bool captchaRequired, int* result);
    void BindDevice(std::wstring code, std::wstring pictureCaptcha, std::wstring* picturePath,
                    uint32_t* errorTimes, int* result);
    void ResendBindCaptcha(int* result);
    void GenBindPicCaptcha(std::wstring* picturePath);
    bool RefreshBToken();
    void SendAccountCaptcha(std::wstring account, std::string purpose, int* result);
    void CheckRegisterCaptcha(std::wstring account, std::wstring code, int* result);
    void RegisterAndBind(std::wstring password, std::wstring confirmation, int* result);
    void CheckResetCaptcha(std::wstring account, std::wstring code, int* result);
    void ResetAccountPassword(std::wstring password, std::wstring confirmation, int* result);

    // Whether the binding still holds the account password, and the account whose check code the
    // cloud accepted (empty when none was).
    bool HoldsBindPassword() const { return !m_strBindPassword.empty(); }
    const std::wstring& CheckedAccount() const { return m_strCheckedAccount; }

private:
    // The flow in progress; secrets are wiped once a flow reached its end.
    std::wstring m_strBindAccount, m_strBindPassword, m_strBindCode;
    bool m_bBindAccountIsPhone = false;
    std::wstring m_strCheckedAccount, m_strCheckedCode;
    unsigned char m_userKey[512] = {};

    static constexpr uint32_t kNoTokenToReopen = 0xFFFFFFFFu;
    static constexpr uint32_t kReopenFailed = 0xFFFFFFFEu;
    // The user-key write failed without a status, or the token does not hold the key afterwards.
    static constexpr uint32_t kWriteFailed = 0xFFFFFFFDu;
    static constexpr uint32_t kBindingNotHeld = 0xFFFFFFFCu;
    uint32_t FetchBindToken();
    void SaveMaskedAccount();
    uint32_t ReopenForBinding();
    // 0, or the failed write's status.
    uint32_t WriteUserKey();
    // What the token itself says, asked now.
    bool TokenHoldsUserKey();
    // The power-on password page that says that the binding worked, once the token holds the user
    // key; else false and *result names the failure (a number outside first to last).
    bool ShowBoundPage(int* result, int first, int last);
    void ShowPinPage(bool entering);
    void ForgetBindSecrets();

    void Popup(int icon, const std::wstring& text);

    AccountOperationsHost& host_;
    CWnd& owner_;
    DeviceContext& device_;
    WindowWork window_;
};

// The result that hands on a cloud answer an operation has no result of its own for, so that the
// window's box names it: the answer itself, or, when that would read as one of the operation's own
// results (first to last, success among them), the answer with its top bit set.
int UnlistedCloudAnswer(uint32_t answer, int first, int last);

// The binding account as the overview shows it: a mobile number's characters 5 to 8, or an e-mail
// address's "@" and the three characters before it, as "*".
std::string MaskBindAccount(const std::string& account, bool phone);
