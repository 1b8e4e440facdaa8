/*
 * Runs the cloud-account flows that tie the token to an account: logging in for binding, binding,
 * signing up and binding in one go, and resetting the account password. Each flow turns cloud and
 * token answers into an int result code for the window, through small lookup tables and
 * UnlistedCloudAnswer for answers with no code of their own. The flows share member state across
 * calls. LoginForBind stores the account and password that BindDevice and ResendBindCaptcha use
 * later, and the Check*Captcha calls store the accepted account and code that RegisterAndBind and
 * ResetAccountPassword need, so those calls must come first. Binding fetches a bind token, gets a
 * user key from the cloud, reopens the token with the fixed PIN and writes the key, then asks the
 * token itself before showing a PIN page. Pages, the cursor and popups go through window_.Run, and
 * passwords and codes are zeroed with SecureZeroMemory once they are used.
 */
#include "account_operations.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

#include "machine_code.h"
#include "PrefstoreAPI.h"
#include "client_globals.h"
#include "device_state.h"
#include "product_popups.h"
#include "text/code_page.h"

namespace {

// Both account checks work on the wide text. An account that is neither a phone number nor a mail
// address is refused before the cloud is asked.
bool IsPhone(const std::wstring& account) {
    return isValidPhoneNumber(account.c_str()) != 0;
}

bool IsMail(const std::wstring& account) {
    return isValideMail(account.c_str()) != 0;
}

// Cloud answer → result code, as a table per call.
struct CodeMap {
    uint32_t answer;
    int result;
};
template <size_t N>
bool MapCode(const CodeMap (&table)[N], uint32_t answer, int* result) {
    // The first matching row wins. With no match, *result is left as it was and false comes back,
    // so every caller supplies its own fallback. A null result still reports the match.
    for (const CodeMap& row : table)
        if (row.answer == answer) {
            if (result) *result = row.result;
            return true;
        }
    return false;
}

// eCloud_Login's refusals; 4 (no connection) shows the no-connection tip rather than nothing.
constexpr CodeMap kLoginAnswers[] = {{19, 8},  {1, 9},   {20, 10}, {21, 12}, {23, 13},
                                     {22, 14}, {24, 16}, {3, 17},  {4, 6}};
// Failure numbers of the bind-token fetch or a failed reopening, for BindDevice.
constexpr CodeMap kBindFailures[] = {{3, 251},  {16, 251}, {4, 258},  {5, 256}, {6, 257},
                                     {20, 254}, {21, 253}, {22, 255}, {28, 261}};
// SendAccountCaptcha turns any answer not listed here into 156.
constexpr CodeMap kSendAnswers[] = {{0, 155}, {4, 158}, {19, 151}};

// Returns void, so the void flows can end with `return SetResult(...)` in a single line.
void SetResult(int* result, int value) {
    if (result) *result = value;
}

// The result codes of the sign-up operations and of the password reset's: an unlisted cloud
// answer must not read as one of them.
constexpr int kSignUpFirst = 100, kSignUpLast = 111;
constexpr int kResetFirst = 50, kResetLast = 61;
// The binding login's and the binding's own results, likewise.
constexpr int kLoginFirst = 3, kLoginLast = 20;
// Each range covers every code its flow sets directly, so a forwarded cloud answer can never pass
// for one of them. For example, BindDevice sets 250, 258, 259 and 260 itself.
constexpr int kBindFirst = 250, kBindLast = 261;

}  // namespace

// The answer is returned as it stands unless it falls inside [first, last]. For example, answer 7
// with the login range 3–20 becomes 0x80000007, which is negative as an int, so the window cannot
// take it for its own result 7. Answer 30 passes through as 30.
int UnlistedCloudAnswer(uint32_t answer, int first, int last) {
    const int result = static_cast<int>(answer);
    return result >= first && result <= last ? static_cast<int>(answer | 0x80000000u) : result;
}

void AccountOperations::Begin() {
    window_.Begin();
}

void AccountOperations::End() {
    window_.End();
}

// text is captured by value because the lambda runs later on the window's thread, after this call
// may have returned.
void AccountOperations::Popup(int icon, const std::wstring& text) {
    window_.Run([this, icon, text] { PopupUIMsgbox(owner_.m_hWnd, icon, L"提示", text); });
}

// The characters are zeroed in place before clear(), because clear() alone leaves them in the
// string's storage. The bind account and the checked account are kept.
void AccountOperations::ForgetBindSecrets() {
    for (std::wstring* text : {&m_strBindPassword, &m_strBindCode, &m_strCheckedCode}) {
        ::SecureZeroMemory(text->data(), text->size() * sizeof(wchar_t));
        text->clear();
    }
}

// On a cloud refusal, any bind token already held is dropped and the cloud's answer is returned as
// the failure number. On success the token always goes to the device, and 0 comes back even if the
// preference store did not get a copy.
uint32_t AccountOperations::FetchBindToken() {
    std::string account = nqx::text::WideToAnsi(m_strBindAccount),
                password = nqx::text::WideToAnsi(m_strBindPassword),
                code = nqx::text::WideToAnsi(m_strBindCode);
    unsigned char token[64] = {};
    // In and out: the capacity goes in, and the number of bytes the cloud wrote comes back.
    uint32_t length = sizeof token;
    const uint32_t answer = eCloud_get_bToken(device_.SerialAnsi().c_str(), account.c_str(), password.c_str(),
                                              code.c_str(), MachineCode().c_str(), 0, token, &length);
    ::SecureZeroMemory(password.data(), password.size());
    if (answer != 0) {
        device_.DropBindToken();
        return answer;
    }
    // Two digits per byte and the terminator.
    char text[2 * sizeof token + 1] = {};
    // The hex copy is made only when the reported length fits the 64-byte buffer. Then the
    // conversion reads only filled bytes, and at most 128 digits plus the terminator fit in text.
    const bool stored =
        length <= sizeof token && local_bin_hexString(token, length, text, sizeof text) == TOKEN_STATUS_OK;
    PrefstoreAPI* store = PrefstoreAPI::Instance();
    if (stored && store) store->Set_BTokenInfo(device_.SerialAnsi(), text);
    device_.StoreBindToken(token);
    ::SecureZeroMemory(text, sizeof text);
    ::SecureZeroMemory(token, sizeof token);
    return 0;
}

std::string MaskBindAccount(const std::string& account, bool phone) {
    std::string masked = account;
    if (phone) {
        for (size_t i = 4; i < 8 && i < masked.size(); ++i) masked[i] = '*';
        return masked;
    }
    const size_t at = masked.find('@');
    if (at == std::string::npos) return masked;
    // The loop tests i before it decrements, so the unsigned countdown stops after index 0. For
    // "ab@x" (at 2) it masks indices 2, 1 and 0, giving "***x".
    for (size_t i = at + 1; i-- > 0 && i + 4 > at;) masked[i] = '*';
    return masked;
}

// The masked account is stored under the token's serial. Without a preference store, nothing is
// saved.
void AccountOperations::SaveMaskedAccount() {
    PrefstoreAPI* store = PrefstoreAPI::Instance();
    if (store)
        store->Set_AccountInfo(device_.SerialAnsi(), MaskBindAccount(nqx::text::WideToAnsi(m_strBindAccount),
                                                                     m_bBindAccountIsPhone));
}

// Every failure is nonzero, so callers just test the result. A missing token gives the
// kNoTokenToReopen sentinel, and a failed open gives its last error, or kReopenFailed when that
// error is 0.
uint32_t AccountOperations::ReopenForBinding() {
    const TokenOpenResult opened = device_.OpenWithFixedPin();
    if (opened.outcome == TokenOpenOutcome::NoToken) return kNoTokenToReopen;
    if (opened.outcome == TokenOpenOutcome::Failed)
        return opened.lastError ? opened.lastError : kReopenFailed;
    return 0;
}

uint32_t AccountOperations::WriteUserKey() {
    const TOKEN_STATUS written = dev_Activate(device_.Handle(), m_userKey, sizeof m_userKey);
    // A failed write never comes back as 0: if the token's status is 0 but is not TOKEN_STATUS_OK,
    // kWriteFailed takes its place.
    return written == TOKEN_STATUS_OK ? 0 : static_cast<uint32_t>(written ? written : kWriteFailed);
}

// False when no token is present, when the status query fails, or when the decoded flags lack the
// user key. No cached state is consulted.
bool AccountOperations::TokenHoldsUserKey() {
    uint32_t status1 = 0, status2 = 0;
    return device_.HasToken() &&
           dev_getDeviceStatus(device_.Handle(), &status1, &status2, nullptr) == TOKEN_STATUS_OK &&
           NewGenFlagsFrom(status1, status2).hasUserKey;
}

bool AccountOperations::ShowBoundPage(int* result, int first, int last) {
    // The page says that the binding worked: only the token's own word counts, not what this
    // flow wrote or what the client last read.
    if (!TokenHoldsUserKey()) {
        // The flow has ended: the account password goes with it.
        ForgetBindSecrets();
        // kBindingNotHeld converts to a negative int, so it lies outside every positive range and
        // reaches the window unchanged.
        SetResult(result, UnlistedCloudAnswer(kBindingNotHeld, first, last));
        return false;
    }
    ShowPinPage(false);
    return true;
}

void AccountOperations::ShowPinPage(bool entering) {
    if (entering) {
        window_.Run([this] { host_.ShowEnterPinPage(); });
    } else {
        // The flag is set here, before the set-PIN page is posted, because this branch runs only
        // after the token has confirmed it holds the user key.
        device_.SetHasUserKey(true);
        window_.Run([this] { host_.ShowSetPinPage(); });
    }
}

// The account and password are stored before any check, so HoldsBindPassword already reflects this
// call even when it is refused. The old password is zeroed before it is replaced, and the caller's
// copy is wiped right after.
void AccountOperations::LoginForBind(std::wstring account, std::wstring password, std::wstring pictureCaptcha,
                                     std::wstring* picturePath, uint32_t* errorTimes, bool captchaRequired,
                                     int* result) {
    m_strBindAccount = account;
    ::SecureZeroMemory(m_strBindPassword.data(), m_strBindPassword.size() * sizeof(wchar_t));
    m_strBindPassword = password;
    ::SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    if (account.empty()) return SetResult(result, 3);
    const bool phone = IsPhone(account);
    if (!phone && !IsMail(account)) return SetResult(result, 7);
    const std::string narrow = nqx::text::WideToAnsi(account);
    const uint32_t exists = eCloud_checkAccountExist(narrow.c_str());
    if (exists == 2) return SetResult(result, 5);
    if (exists == 4) return SetResult(result, 6);
    // Any other existence answer shows its number in a popup and leaves *result as the caller set
    // it.
    if (exists != 0) {
        Popup(1, L"错误码信息是 " + std::to_wstring(exists));
        return;
    }
    if (m_strBindPassword.empty()) return SetResult(result, 4);
    if (captchaRequired && pictureCaptcha.empty()) return SetResult(result, 19);
    std::string secret = nqx::text::WideToAnsi(m_strBindPassword);
    const uint32_t answer = eCloud_Login(narrow.c_str(), MachineCode().c_str(), secret.c_str(),
                                         nqx::text::WideToAnsi(pictureCaptcha).c_str(), errorTimes);
    ::SecureZeroMemory(secret.data(), secret.size());
    if (answer != 0) {
        if (!MapCode(kLoginAnswers, answer, result))
            SetResult(result, UnlistedCloudAnswer(answer, kLoginFirst, kLoginLast));
        // From the third failure on, a picture captcha is made for the next try. *picturePath
        // changes only when one was made.
        if (errorTimes && *errorTimes >= 3) {
            wchar_t path[260] = {};
            if (eCloud_genPicCaptcha(80, 30, "login", path, 260) == 0) {
                if (picturePath) *picturePath = path;
            } else {
                Popup(1, L"生成验证码失败！");
            }
        }
        return;
    }
    // The phone flag is recorded only after a successful login. ResendBindCaptcha later picks the
    // phone or mail slot with it.
    m_bBindAccountIsPhone = phone;
    // The wait cursor is the window's: shown while the code is sent, then the one before it again.
    auto previous = std::make_shared<HCURSOR>(nullptr);
    window_.Run([previous] { *previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT)); });
    uint32_t wait = 0;
    const uint32_t sent =
        eCloud_sendCaptcha(phone ? "" : narrow.c_str(), phone ? narrow.c_str() : "", "bind", &wait);
    window_.Run([previous] { ::SetCursor(*previous); });
    // Step 2 is shown only once the code has been sent; otherwise the result is 20 and the page
    // stays.
    if (sent != 0) return SetResult(result, 20);
    window_.Run([this, account] { host_.ShowBindStep2(account); });
}

void AccountOperations::BindDevice(std::wstring code, std::wstring pictureCaptcha, std::wstring* picturePath,
                                   uint32_t* errorTimes, int* result) {
    m_strBindCode = code;
    // The code is stored before the empty check, so it is wiped with the other secrets on every
    // path that calls ForgetBindSecrets.
    if (code.empty()) return SetResult(result, 250);
    // Every failure below names its number: the window reads 0 as "bound".
    auto fail = [result](uint32_t failure) {
        if (!MapCode(kBindFailures, failure, result))
            SetResult(result, UnlistedCloudAnswer(failure, kBindFirst, kBindLast));
    };
    // A bind token is fetched only when the device lacks one. A failure maps through
    // kBindFailures, so cloud answers 3 and 16 both give 251.
    if (!device_.HasBindToken()) {
        if (const uint32_t failure = FetchBindToken()) return fail(failure);
    }
    const std::string serial = device_.SerialAnsi();
    // A bind status of 0 takes this path, which skips eCloud_bindDevice and binds the token with
    // the issued user key only.
    if (eCloud_checkBindStatus(serial.c_str()) == 0) {
        SaveMaskedAccount();
        const bool hasUserKey = TokenHoldsUserKey();
        if (!hasUserKey) {
            uint32_t length = sizeof m_userKey;
            // Without the issued key nothing is written to the token.
            const uint32_t answer = eCloud_getUserKey(serial.c_str(), m_userKey, &length);
            // Answer 4 gives 258 here without going through the table.
            if (answer == 4) return SetResult(result, 258);
            if (answer != 0) return fail(answer);
        }
        // With a power-on PIN already set, the flow ends on the PIN entry page, with no reopening
        // or key write on this path.
        if (device_.Flags().pinSet) {
            ShowPinPage(true);
            ForgetBindSecrets();
            return;
        }
        // The token must be reopened with the fixed PIN before the key write; a missing token
        // gives 259.
        if (const uint32_t error = ReopenForBinding()) {
            if (error == kNoTokenToReopen) return SetResult(result, 259);
            return fail(error);
        }
        if (!hasUserKey) {
            if (const uint32_t written = WriteUserKey()) return fail(written);
        }
        // On false, ShowBoundPage has already set *result and wiped the secrets.
        if (!ShowBoundPage(result, kBindFirst, kBindLast)) return;
        // The fetch's answer is not used here, because the binding is already confirmed.
        if (!device_.HasBindToken()) FetchBindToken();
        ForgetBindSecrets();
        return;
    }
    std::string account = nqx::text::WideToAnsi(m_strBindAccount),
                password = nqx::text::WideToAnsi(m_strBindPassword), narrowCode = nqx::text::WideToAnsi(code);
    const uint32_t answer = eCloud_bindDevice(device_.Handle(), serial.c_str(), account.c_str(),
                                              narrowCode.c_str(), password.c_str(), MachineCode().c_str(),
                                              nqx::text::WideToAnsi(pictureCaptcha).c_str(), errorTimes);
    ::SecureZeroMemory(password.data(), password.size());
    // On false, ShowBoundPage has wiped the secrets itself.
    if (answer == 0) {
        if (ShowBoundPage(result, kBindFirst, kBindLast)) ForgetBindSecrets();
        return;
    }
    // A refused eCloud_bindDevice is reported with its own answer unless the cloud now reports the
    // device as bound; in that case the flow goes on as a completed binding.
    if (eCloud_checkBindStatus(serial.c_str()) != 0) return fail(answer);
    SaveMaskedAccount();
    const bool hasUserKey = TokenHoldsUserKey();
    if (!hasUserKey) {
        uint32_t length = sizeof m_userKey;
        const uint32_t keyAnswer = eCloud_getUserKey(serial.c_str(), m_userKey, &length);
        if (keyAnswer == 4) return SetResult(result, 258);
        if (keyAnswer != 0) return fail(keyAnswer);
    }
    // Unlike the first path, any reopening failure here gives 260, not a mapped number.
    if (const uint32_t error = ReopenForBinding())
        return SetResult(result, error == kNoTokenToReopen ? 259 : 260);
    if (!hasUserKey) {
        if (const uint32_t written = WriteUserKey()) return fail(written);
    }
    if (!ShowBoundPage(result, kBindFirst, kBindLast)) return;
    // After a bind, the cloud's failure count is checked; at three or more, a picture captcha is
    // prepared for a later attempt.
    uint32_t failures = 0;
    if (eCloud_getErrorTimes("bind", &failures) == 0 && failures >= 3) {
        if (errorTimes) *errorTimes = failures;
        wchar_t path[260] = {};
        if (eCloud_genPicCaptcha(80, 30, "login", path, 260) == 0 && picturePath) *picturePath = path;
    }
    ForgetBindSecrets();
}

// Relies on the account and phone flag stored by LoginForBind. A failed send sets 156, shows a
// popup and returns the window to the binding login page.
void AccountOperations::ResendBindCaptcha(int* result) {
    const std::string account = nqx::text::WideToAnsi(m_strBindAccount);
    uint32_t wait = 0;
    const uint32_t answer = eCloud_sendCaptcha(m_bBindAccountIsPhone ? "" : account.c_str(),
                                               m_bBindAccountIsPhone ? account.c_str() : "", "bind", &wait);
    if (answer == 0) return SetResult(result, 155);
    SetResult(result, 156);
    Popup(2, L"请确认账号与Norqal是否一致！");
    window_.Run([this] { host_.SwitchPage(kPageBindLogin); });
}

void AccountOperations::GenBindPicCaptcha(std::wstring* picturePath) {
    wchar_t path[260] = {};
    // *picturePath stays untouched when no picture was made.
    if (eCloud_genPicCaptcha(80, 30, "bind", path, 260) != 0) {
        Popup(1, L"图形校验码生成失败");
        return;
    }
    if (picturePath) *picturePath = path;
}

// A failed fetch also drops the stored bind token, as in FetchBindToken.
bool AccountOperations::RefreshBToken() {
    return FetchBindToken() == 0;
}

void AccountOperations::SendAccountCaptcha(std::wstring account, std::string purpose, int* result) {
    if (account.empty()) return SetResult(result, 150);
    const bool phone = IsPhone(account);
    if (!phone && !IsMail(account)) return SetResult(result, 154);
    const std::string narrow = nqx::text::WideToAnsi(account);
    const uint32_t exists = eCloud_checkAccountExist(narrow.c_str());
    // For "register", an existence answer of 0 refuses with 152 for a phone or 153 for a mail
    // address. For any other purpose, answer 2 refuses with 157.
    if (purpose == "register" && exists == 0) return SetResult(result, phone ? 152 : 153);
    if (purpose != "register" && exists == 2) return SetResult(result, 157);
    uint32_t wait = 0;
    const uint32_t answer =
        eCloud_sendCaptcha(phone ? "" : narrow.c_str(), phone ? narrow.c_str() : "", purpose.c_str(), &wait);
    // Any send answer missing from kSendAnswers becomes 156.
    if (!MapCode(kSendAnswers, answer, result)) SetResult(result, 156);
}

// The code check shared by sign-up (base 100) and password reset (base 50).
static uint32_t CheckAccountCode(const std::wstring& account, const std::wstring& code, const char* purpose,
                                 int emptyAccount, int emptyCode, int notAccount, int* result,
                                 bool* checked) {
    *checked = false;
    if (account.empty()) {
        SetResult(result, emptyAccount);
        return 0;
    }
    if (code.empty()) {
        SetResult(result, emptyCode);
        return 0;
    }
    if (!IsPhone(account) && !IsMail(account)) {
        SetResult(result, notAccount);
        return 0;
    }
    char narrowAccount[256] = {}, narrowCode[64] = {};
    nqx::text::WideToCodePageField(narrowAccount, account);
    nqx::text::WideToCodePageField(narrowCode, code);
    *checked = true;
    return eCloud_checkCaptcha(narrowAccount, narrowCode, purpose);
}

void AccountOperations::CheckRegisterCaptcha(std::wstring account, std::wstring code, int* result) {
    bool checked = false;
    const uint32_t answer = CheckAccountCode(account, code, "register", 101, 102, 103, result, &checked);
    if (!checked) return;
    if (answer == 0) {
        // The accepted pair is kept for RegisterAndBind. A refused check leaves any earlier
        // accepted pair in place.
        m_strCheckedAccount = account;
        m_strCheckedCode = code;
        return SetResult(result, 100);
    }
    if (answer == 3) return SetResult(result, 109);
    if (answer == 4) return SetResult(result, 110);
    SetResult(result, UnlistedCloudAnswer(answer, kSignUpFirst, kSignUpLast));
}

void AccountOperations::CheckResetCaptcha(std::wstring account, std::wstring code, int* result) {
    bool checked = false;
    const uint32_t answer = CheckAccountCode(account, code, "reset", 51, 52, 53, result, &checked);
    if (!checked) return;
    if (answer == 0) {
        // The accepted pair is kept for ResetAccountPassword.
        m_strCheckedAccount = account;
        m_strCheckedCode = code;
        return SetResult(result, 50);
    }
    if (answer == 3) return SetResult(result, 59);
    if (answer == 4) return SetResult(result, 54);
    SetResult(result, UnlistedCloudAnswer(answer, kResetFirst, kResetLast));
}

// The new password's checks shared by sign-up and password reset: 0 when it may be sent.
static int NewPasswordRefusal(const std::wstring& password, const std::wstring& confirmation, int base) {
    // With base 105: an empty password gives 105, an invalid one 106, an empty confirmation 107
    // and a mismatch 108. With base 55, the same order gives 55 to 58.
    if (password.empty()) return base;
    if (!isValidPassword(password.c_str())) return base + 1;
    if (confirmation.empty()) return base + 2;
    if (password != confirmation) return base + 3;
    return 0;
}

void AccountOperations::RegisterAndBind(std::wstring password, std::wstring confirmation, int* result) {
    // The account and code accepted by CheckRegisterCaptcha become this flow's bind account and
    // code, so that check must have succeeded first.
    m_strBindCode = m_strCheckedCode;
    m_strBindAccount = m_strCheckedAccount;
    m_strBindPassword = password;
    auto wipeArguments = [&] {
        ::SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
        ::SecureZeroMemory(confirmation.data(), confirmation.size() * sizeof(wchar_t));
    };
    if (const int refusal = NewPasswordRefusal(password, confirmation, 105)) {
        // The accepted code stays for the next try; only the password goes.
        wipeArguments();
        ::SecureZeroMemory(m_strBindPassword.data(), m_strBindPassword.size() * sizeof(wchar_t));
        m_strBindPassword.clear();
        return SetResult(result, refusal);
    }
    wipeArguments();
    const std::string account = nqx::text::WideToAnsi(m_strBindAccount),
                      code = nqx::text::WideToAnsi(m_strBindCode);
    std::string secret = nqx::text::WideToAnsi(m_strBindPassword);
    // The account's form chooses between phone and mail registration.
    const bool phone = IsPhone(m_strBindAccount);
    const uint32_t answer =
        phone ? eCloud_mobileRegister(account.c_str(), code.c_str(), secret.c_str(), MachineCode().c_str())
              : eCloud_emailRegister(account.c_str(), code.c_str(), secret.c_str(), MachineCode().c_str());
    if (answer != 0) {
        ::SecureZeroMemory(secret.data(), secret.size());
        // A wrong or expired code and a lost connection have texts of their own; any other refusal
        // is named in the window's box.
        if (answer == 3) return SetResult(result, 109);
        if (answer == 4) return SetResult(result, 110);
        return SetResult(result, UnlistedCloudAnswer(answer, kSignUpFirst, kSignUpLast));
    }
    m_bBindAccountIsPhone = phone;
    // Registered; the sign-up says so (100) only once the token is bound too, and names the
    // binding's failure otherwise.
    auto fail = [&](uint32_t failure) {
        ::SecureZeroMemory(secret.data(), secret.size());
        ForgetBindSecrets();
        // Every binding failure after registration goes through the sign-up range 100–111, not the
        // binding's 250–261.
        SetResult(result, UnlistedCloudAnswer(failure, kSignUpFirst, kSignUpLast));
    };
    // The token already holds a user key, so nothing is written. With a PIN set, the entry page
    // opens; otherwise the bound page opens, and 100 is set in both cases.
    if (TokenHoldsUserKey()) {
        if (!device_.HasBindToken()) {
            if (const uint32_t failure = FetchBindToken()) return fail(failure);
        }
        const bool pinSet = device_.Flags().pinSet;
        if (pinSet) ShowPinPage(true);
        // On this failure, fail repeats the number ShowBoundPage has already set.
        if (!pinSet && !ShowBoundPage(result, kSignUpFirst, kSignUpLast)) return fail(kBindingNotHeld);
        ::SecureZeroMemory(secret.data(), secret.size());
        ForgetBindSecrets();
        return SetResult(result, 100);
    }
    // For a new binding, eCloud_bindDevice runs only when the cloud does not yet report the device
    // as bound. Its answer and the bind-token fetch's are not checked; the user-key request that
    // follows decides the outcome.
    SaveMaskedAccount();
    if (!device_.HasBindToken()) FetchBindToken();
    const std::string serial = device_.SerialAnsi();
    if (eCloud_checkBindStatus(serial.c_str()) != 0) {
        uint32_t failures = 0;
        eCloud_bindDevice(device_.Handle(), serial.c_str(), account.c_str(), code.c_str(), secret.c_str(),
                          MachineCode().c_str(), "", &failures);
    }
    ::SecureZeroMemory(secret.data(), secret.size());
    uint32_t length = sizeof m_userKey;
    // Without the issued key nothing is written to the token.
    if (const uint32_t answer = eCloud_getUserKey(serial.c_str(), m_userKey, &length)) return fail(answer);
    if (const uint32_t error = ReopenForBinding()) {
        ForgetBindSecrets();
        // The secrets are forgotten before the no-token result 111 is set.
        if (error == kNoTokenToReopen) return SetResult(result, 111);
        return fail(error);
    }
    if (const uint32_t written = WriteUserKey()) return fail(written);
    if (!ShowBoundPage(result, kSignUpFirst, kSignUpLast)) return fail(kBindingNotHeld);
    SetResult(result, 100);
    if (!device_.HasBindToken()) FetchBindToken();
    ForgetBindSecrets();
}

// Uses the account and code from CheckResetCaptcha. The code is wiped only on success, so a failed
// reset can be retried with the same code.
void AccountOperations::ResetAccountPassword(std::wstring password, std::wstring confirmation, int* result) {
    const int refusal = NewPasswordRefusal(password, confirmation, 55);
    if (refusal) {
        ::SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
        return SetResult(result, refusal);
    }
    std::string secret = nqx::text::WideToAnsi(password);
    ::SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    ::SecureZeroMemory(confirmation.data(), confirmation.size() * sizeof(wchar_t));
    const uint32_t answer = eCloud_resetPassword(nqx::text::WideToAnsi(m_strCheckedAccount).c_str(),
                                                 nqx::text::WideToAnsi(m_strCheckedCode).c_str(),
                                                 secret.c_str(), MachineCode().c_str());
    ::SecureZeroMemory(secret.data(), secret.size());
    if (answer == 0) {
        ::SecureZeroMemory(m_strCheckedCode.data(), m_strCheckedCode.size() * sizeof(wchar_t));
        m_strCheckedCode.clear();
    }
    // Cloud answer 0 gives 50, 3 gives 59, 4 gives 60 and any other gives 61. Unlike the sign-up,
    // this flow never forwards the cloud's own number.
    SetResult(result, answer == 0 ? 50 : answer == 3 ? 59 : answer == 4 ? 60 : 61);
}
