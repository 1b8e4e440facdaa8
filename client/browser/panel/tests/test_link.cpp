/*
 * Stands in for the panel's browser link. Window lookups walk the live desktop window tree by
 * class name, while page, account and fill calls go through one matched test site and a real site
 * store. GetPageState picks the site that every later account, text, fill and save call uses, so
 * it must run first; until a site matches, those calls return false or empty. All mutable state
 * sits behind one recursive mutex, which lets SaveAccount call SendFillCommand while still holding
 * it. Fill and withdrawal calls are only recorded, for the tests to read back through Fills and
 * Withdrawals.
 */
#include "test_link.h"

#include <windows.h>

#include "site_match.h"
#include "site_text.h"

namespace panel_test {

const TestSite TestLink::kBank{L"测试银行", L"https://www.bank.test/login", L"user", L"pwd"};
const TestSite TestLink::kMail{L"测试邮箱", L"https://mail.example.test/", L"name", L"pass"};

namespace {

// Bounds the address read in GetIEUrl: a hung edit control makes it give up after half a second
// instead of blocking the caller.
constexpr UINT kAddressReadTimeoutMs = 500;

std::wstring ClassOf(HWND window) {
    wchar_t name[260] = {};
    ::GetClassNameW(window, name, 260);
    return name;
}

// Visits only the direct children of parent, in z order, whose class name equals cls exactly;
// deeper levels are reached by nesting calls.
template <class Visit>
void ForChildren(HWND parent, const wchar_t* cls, Visit visit) {
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == cls) visit(child);
    }
}

// A null window or a failed read yields an empty string; titles longer than 259 characters are
// cut.
std::wstring TitleOf(HWND window) {
    wchar_t text[260] = {};
    if (window) ::GetWindowTextW(window, text, 260);
    return text;
}

}  // namespace

TestLink::TestLink(CSiteStore& store, void* device, std::string accountFile)
    : store_(store), device_(device), file_(std::move(accountFile)) {}

std::string TestLink::UserKey() {
    return "TTTT_" + WStringToString(kBank.accountId);
}
std::string TestLink::PasswordKey() {
    return "PPPP_" + WStringToString(kBank.passwordId);
}

// Only counts calls, for channelOpens.
void TestLink::OpenSharedObjects() {
    ++opens_;
}

// True when some tab of the first IE frame found has exactly the foreground window's title; with
// no foreground window that title is empty, so only an untitled tab would match.
bool TestLink::FindIETab() {
    HWND frame = ::FindWindowW(L"IEFrame", nullptr);
    if (!frame) return false;
    const std::wstring front = TitleOf(::GetForegroundWindow());
    bool found = false;
    ForChildren(frame, L"Frame Tab", [&](HWND frameTab) {
        ForChildren(frameTab, L"TabWindowClass", [&](HWND tab) { found = found || TitleOf(tab) == front; });
    });
    return found;
}

std::wstring TestLink::GetIEUrl() {
    HWND frame = ::FindWindowW(L"IEFrame", nullptr);
    std::wstring url;
    if (!frame) return url;
    // Descends frame, WorkerW, ReBarWindow32, Address Band Root, Edit; the first edit that answers
    // within the timeout gives the address, and later ones are skipped.
    ForChildren(frame, L"WorkerW", [&](HWND worker) {
        ForChildren(worker, L"ReBarWindow32", [&](HWND rebar) {
            ForChildren(rebar, L"Address Band Root", [&](HWND band) {
                ForChildren(band, L"Edit", [&](HWND edit) {
                    if (!url.empty()) return;
                    wchar_t text[260] = {};
                    DWORD_PTR copied = 0;
                    if (::SendMessageTimeoutW(edit, WM_GETTEXT, 260, reinterpret_cast<LPARAM>(text),
                                              SMTO_ABORTIFHUNG, kAddressReadTimeoutMs, &copied))
                        url = text;
                });
            });
        });
    });
    return url;
}

bool TestLink::IsOwnWindowForeground() {
    // True for titles such as "AppSkin_DelWndFloat": the first '_' is at index 7 and the prefix is
    // "AppSkin". A title starting with '_' or lacking one is rejected.
    const std::wstring title = TitleOf(::GetForegroundWindow());
    const size_t bar = title.find(L'_');
    return bar != std::wstring::npos && bar > 0 && title.substr(0, bar) == L"AppSkin";
}

void TestLink::GetPageState(int32_t& state, const std::string& url) {
    std::lock_guard hold(lock_);
    lastPageUrl_ = url;
    // Cleared first, so a page matching neither site leaves no site for the calls that follow.
    matched_ = nullptr;
    const std::wstring page = StringToWString(url);
    // Sites are tried in order, bank before mail, and the first match wins.
    for (const TestSite* site : {&kBank, &kMail}) {
        if (nqx::site::LooseMatch(std::wstring_view(site->url), std::wstring_view(page))) {
            matched_ = site;
            break;
        }
    }
    // With no account file the page reports unsupported even though a site was matched, and
    // matched_ stays set.
    if (!matched_ || file_.empty()) {
        state = PAGE_NOT_SUPPORTED;
        return;
    }
    state = store_.HasAccount("\\" + file_, url) ? PAGE_HAS_ACCOUNT : PAGE_NO_ACCOUNT;
}

bool TestLink::GetAccountNames(std::vector<std::string>& names) {
    std::lock_guard hold(lock_);
    if (!matched_) return false;
    return store_.GetAccountNames(device_, names, "\\" + file_, WStringToString(matched_->url),
                                  WStringToString(matched_->accountId));
}

std::wstring TestLink::GetSiteText() {
    std::lock_guard hold(lock_);
    return matched_ ? matched_->text : std::wstring();
}

std::wstring TestLink::GetSiteUrl() {
    std::lock_guard hold(lock_);
    return matched_ ? matched_->url : std::wstring();
}

bool TestLink::SendFillCommand(const std::wstring& account) {
    std::lock_guard hold(lock_);
    if (!matched_ || refuseFills_) return false;
    CSiteStore::KeyValues values;
    // Finds the saved record whose user key holds this account; if it has no password key, the
    // request is recorded with an empty password.
    store_.GetKeyValues(device_, values, file_, WStringToString(matched_->url),
                        "TTTT_" + WStringToString(matched_->accountId), WStringToString(account));
    FillRequest fill{account, {}, matched_->url};
    if (auto it = values.find("PPPP_" + WStringToString(matched_->passwordId)); it != values.end())
        fill.password = it->second;
    fills_.push_back(fill);
    return true;
}

void TestLink::RefuseFills(bool refuse) {
    std::lock_guard hold(lock_);
    refuseFills_ = refuse;
}

// The store's write reports nothing, so the result is read back from the file.
bool TestLink::SaveAccount(const std::wstring& account, const std::wstring& password) {
    // The lock is taken again inside SendFillCommand; the recursive mutex makes that legal.
    std::lock_guard hold(lock_);
    if (!matched_) return false;
    const std::string user = WStringToString(account);
    const std::string secret = WStringToString(password);
    const std::string userKey = "TTTT_" + WStringToString(matched_->accountId);
    const std::string passwordKey = "PPPP_" + WStringToString(matched_->passwordId);
    store_.WriteWebSite(device_, {{passwordKey, secret}, {userKey, user}}, file_,
                        WStringToString(matched_->url), WStringToUtf8(matched_->text));
    CSiteStore::KeyValues values;
    store_.GetKeyValues(device_, values, file_, WStringToString(matched_->url), userKey, user);
    auto it = values.find(passwordKey);
    // A missing record, or a password that differs from the one written, counts as not saved, and
    // no fill is recorded.
    if (it == values.end() || it->second != secret) return false;
    SendFillCommand(account);
    return true;
}

// Returns a copy, so the caller can read it while the panel keeps filling.
std::vector<FillRequest> TestLink::Fills() {
    std::lock_guard hold(lock_);
    return fills_;
}

std::string TestLink::LastPageUrl() {
    std::lock_guard hold(lock_);
    return lastPageUrl_;
}

void TestLink::ClearFills() {
    std::lock_guard hold(lock_);
    fills_.clear();
    // Withdrawals are counted per batch of fills, so both reset together.
    withdrawals_ = 0;
}

void TestLink::WithdrawFill() {
    std::lock_guard hold(lock_);
    ++withdrawals_;
}

int TestLink::Withdrawals() {
    std::lock_guard hold(lock_);
    return withdrawals_;
}

}  // namespace panel_test
