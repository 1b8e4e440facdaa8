// The main window's cloud-account operations: logging in to bind the token, binding it, signing up
// and binding in one go, and resetting the account password. They run on the account windows'
// worker threads: they make only the blocking NQLComm calls there; token handle replacement, token
// flags and page switches happen on the window's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "afxwin.h"
#include "device_context.h"

// What the account operations use of the window that holds them. Any thread unless said otherwise.
class AccountOperationsHost {
public:
    virtual CWnd& AccountWindow() = 0;
    // Runs the work on the window's thread and waits for it (here at once when it has no window).
    virtual void OnUiThread(std::function<void()> work) = 0;
    virtual std::string SerialAnsi() = 0;
    virtual void* TokenHandle() = 0;
    // The token's flags as the window last read them.
    virtual bool HasBindToken() const = 0;
    virtual bool HasUserKey() const = 0;
    virtual bool PowerOnPinSet() const = 0;
    // Window's thread: the binding token received (64 bytes), or none usable.
    virtual void StoreBindToken(const unsigned char* token) = 0;
    virtual void DropBindToken() = 0;
    // Window's thread: the user key is on the token.
    virtual void MarkUserKey() = 0;
    // Window's thread: opens the first token with the fixed PIN.
    virtual TokenOpenResult OpenWithFixedPin() = 0;
    virtual void SwitchPage(int page) = 0;
    // Window's thread: the binding's second step for the account.
    virtual void ShowBindStep2(const std::wstring& account) = 0;
    virtual void ShowSetPinPage() = 0;
    virtual void ShowEnterPinPage() = 0;

protected:
    ~AccountOperationsHost() = default;
};

class AccountOperations : public CCmdTarget {
public:
    explicit AccountOperations(AccountOperationsHost& host) : host_(host) {}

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

    // The flow in progress; secrets are wiped once a flow reached its end.
    std::wstring m_strBindAccount, m_strBindPassword, m_strBindCode;
    bool m_bBindAccountIsPhone = false;
    std::wstring m_strCheckedAccount, m_strCheckedCode;
    unsigned char m_userKey[512] = {};

private:
    static constexpr uint32_t kNoTokenToReopen = 0xFFFFFFFFu;
    static constexpr uint32_t kReopenFailed = 0xFFFFFFFEu;
    uint32_t FetchBindToken();
    void SaveMaskedAccount();
    uint32_t ReopenForBinding();
    bool WriteUserKey();
    void ShowPinPage(bool entering);
    void ForgetBindSecrets();

    AccountOperationsHost& host_;
};

// The result that hands on a cloud answer an operation has no result of its own for, so that the
// window's box names it: the answer itself, or, when that would read as one of the operation's own
// results (first to last, success among them), the answer with its top bit set.
int UnlistedCloudAnswer(uint32_t answer, int first, int last);

// The binding account as the overview shows it: a mobile number's characters 5 to 8, or an e-mail
// address's "@" and the three characters before it, as "*".
std::string MaskBindAccount(const std::string& account, bool phone);
