/*
 * Ties the recommended-site list, the site store and the browser channel together for the panel.
 * The constructor loads the list into m_groups. GetPageState, through MatchSite, picks a site for
 * an address and records whether the address is truly of that site; GetAccountNames,
 * SendFillCommand and SaveAccount then act only on that recorded site. Every account call first
 * asks the token source for an open token, whose serial names the account file. Credentials pass
 * through local strings and the fill record and are wiped after use; one recursive lock lets
 * GetPageState call MatchSite and SaveAccount call SendFillCommand while it is held.
 */
#include "browser_link.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "channel_writer.h"
#include "duilib/ui_window_impl.h"
#include "site_check.h"
#include "site_match.h"
#include "site_store.h"
#include "site_text.h"

namespace {

// NQLComm's handle value for "no token".
void* const kNoDevice = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

// Overwrites the characters in place and leaves the size unchanged; SecureZeroMemory is used so
// that the compiler cannot drop the write as dead.
void WipeString(std::string& text) {
    if (!text.empty()) ::SecureZeroMemory(text.data(), text.size());
}

// The token's account file as the store takes it: "SERIAL.xml", or "\SERIAL.xml".
std::string AccountFile(const std::wstring& serial, bool leadingBackslash) {
    // For example, serial L"ABC" gives "\ABC.xml" with the backslash and "ABC.xml" without it.
    // HasAccount and GetAccountNames are given the first form; GetKeyValues and WriteWebSite are
    // given the second.
    std::string file = leadingBackslash ? std::string(1, '\\') : std::string();
    file.append(WStringToString(serial));
    file.append(".xml");
    return file;
}

// A field key: the prefix followed by the login variant's locator.
std::string FieldKey(const char* prefix, std::string_view locator) {
    // For example, FieldKey("TTTT_", "user") gives "TTTT_user". Saving and reading back build the
    // same key, so both sides must use the same prefix and locator.
    std::string key(prefix);
    key.append(locator);
    return key;
}

// Only the values are wiped; the keys, which are field ids, stay as they are.
void WipeValues(CSiteStore::KeyValues& values) {
    for (auto& [key, value] : values) WipeString(value);
}

}  // namespace

// The link is a function-local static, so it is built once even when first calls run concurrently,
// and it is never deleted. Its token source always reports kNoDevice, so TokenOpen fails until
// SetTokenSource replaces it.
CBrowserLink* CBrowserLink::Instance() {
    static CBrowserLink* const link =
        new CBrowserLink(CSiteStore::Instance(), "common\\SysRecommend.xml", [] {
            return TokenView{kNoDevice, {}};
        });
    return link;
}

CBrowserLink::CBrowserLink(CSiteStore* store, const std::string& recommendPath, TokenSource token)
    : channel_(std::make_unique<nqx::channel::ChannelWriter>()),
      store_(store),
      token_(std::move(token)),
      address_(&CBrowserLink::GetIEUrl) {
    // Zeroing both records first leaves every text field empty; only the code is then set to idle.
    std::memset(&m_fillInfo, 0, sizeof(m_fillInfo));
    std::memset(&m_command, 0, sizeof(m_command));
    m_fillInfo.code = FILL_CODE_IDLE;
    m_command.nCode = FILL_CODE_IDLE;
    // A window whose skin is missing ends the process without its exit handlers: the request
    // is withdrawn there, rather than left to a tab that may not be open to wipe it.
    DuiLib::WindowImplBase::SetBeforeSkinFailureExit(&nqx::channel::ChannelWriter::WithdrawAllAbruptly);
    // With a null store no list is loaded, so m_groups stays empty and MatchSite never matches.
    if (store_) store_->LoadSysRecommend(m_groups, recommendPath);
}

CBrowserLink::~CBrowserLink() = default;

void CBrowserLink::SetTokenSource(TokenSource token) {
    // The lock keeps the swap from racing with a call that is reading token_ under the same lock.
    std::lock_guard guard(lock_);
    token_ = std::move(token);
}

void CBrowserLink::SetAddressSource(AddressSource address) {
    std::lock_guard guard(lock_);
    address_ = std::move(address);
}

void CBrowserLink::OpenSharedObjects() {
    // ChannelWriter::Open creates only the objects that are still missing, so a later call can
    // complete the set. A failure here is only logged.
    if (!channel_->Open()) ::OutputDebugStringW(L"CBrowserLink: the browser channel is not complete\n");
}

bool CBrowserLink::TokenOpen(TokenView& token) const {
    // With no source, the caller's token is left untouched and the result is false.
    if (!token_) return false;
    token = token_();
    // Both the sentinel and null count as no device. An empty serial is refused too, because it
    // would name the file ".xml".
    return token.device != kNoDevice && token.device != nullptr && !token.serial.empty();
}

// GetPageState calls this with lock_ already held; the recursive mutex lets it lock again.
bool CBrowserLink::MatchSite(const std::string& url) {
    std::lock_guard guard(lock_);
    const std::wstring page = StringToWString(url);
    // Clearing first means a miss leaves the text, URL and variants empty. GetSiteText and
    // GetSiteUrl then return empty, and the variant checks in the other calls then fail.
    m_matchedSite = tagRECOMMEND_SITE{};
    for (const tagRECOMMEND_GROUP& group : m_groups) {
        for (const tagRECOMMEND_SITE& site : group.sites) {
            const std::wstring_view siteUrl(site.url), pageUrl(page);
            // A site is taken when either rule holds, and only the first such site in group and
            // file order is used.
            if (!nqx::site::PrefixAndContainment(siteUrl, pageUrl) &&
                !nqx::site::SameSiteName(siteUrl, pageUrl))
                continue;
            m_matchedSite.text = site.text;
            m_matchedSite.url = site.url;
            m_matchedSite.variants = site.variants;
            m_siteUrl = site.url;
            TokenView token;
            // A match with no open token still returns false, which GetPageState reports as
            // PAGE_NOT_SUPPORTED.
            return TokenOpen(token);
        }
    }
    return false;
}

void CBrowserLink::GetPageState(int32_t& state, const std::string& url) {
    std::lock_guard guard(lock_);
    // Cleared first so that every early return leaves GetAccountNames refusing.
    m_pageIsSite = false;
    if (!MatchSite(url)) {
        state = PAGE_NOT_SUPPORTED;
        return;
    }
    m_pageIsSite = nqx::channel::IsPageOfSite(StringToWString(url), m_siteUrl);
    if (!m_pageIsSite) {
        state = PAGE_NO_ACCOUNT;
        return;
    }
    TokenView token;
    // The result is not needed, because MatchSite returning true already meant a token was open;
    // the call is made again only to read the serial for the file name.
    TokenOpen(token);
    // HasAccount is given the page address as passed in, not the matched site's URL.
    const bool has = store_ && store_->HasAccount(AccountFile(token.serial, true), url);
    state = has ? PAGE_HAS_ACCOUNT : PAGE_NO_ACCOUNT;
}

bool CBrowserLink::GetAccountNames(std::vector<std::string>& names) {
    std::lock_guard guard(lock_);
    TokenView token;
    // Each condition must hold; on any failure, names is left untouched.
    if (!m_pageIsSite || !TokenOpen(token) || !store_ || m_siteUrl.empty() || m_matchedSite.variants.empty())
        return false;
    // Names are looked up under the matched site's URL and the account field id of its first login
    // variant.
    return store_->GetAccountNames(token.device, names, AccountFile(token.serial, true),
                                   WStringToString(m_siteUrl),
                                   WStringToString(m_matchedSite.variants.front().account_id));
}

std::wstring CBrowserLink::GetSiteText() {
    std::lock_guard guard(lock_);
    return m_matchedSite.text;
}

std::wstring CBrowserLink::GetSiteUrl() {
    std::lock_guard guard(lock_);
    return m_matchedSite.url;
}

bool CBrowserLink::SendFillCommand(const std::wstring& account) {
    namespace ch = nqx::channel;
    std::lock_guard guard(lock_);
    TokenView token;
    if (!TokenOpen(token) || !store_) return false;
    // The record is wiped before any other check, so fields from an earlier request never carry
    // into this one, even on the failure returns below.
    ch::WipeRecord(m_fillInfo);
    if (m_matchedSite.variants.empty()) return false;
    // The site was matched by looser rules; credentials go only to a page of that very site.
    const std::wstring page = address_ ? address_() : std::wstring();
    if (!ch::IsPageOfSite(page, m_siteUrl)) {
        ::OutputDebugStringW(L"CBrowserLink: the page in front is not the matched site; nothing sent\n");
        return false;
    }
    // Only the first login variant is used; any further variants of the site are ignored.
    const tagLOGIN_TAB& variant = m_matchedSite.variants.front();
    // The record carries the matched site's URL, not the address of the page.
    ch::PutField(m_fillInfo.url, WStringToString(m_siteUrl));
    ch::PutField(m_fillInfo.site_type, WStringToString(variant.site_type));
    ch::PutField(m_fillInfo.password_id_type, WStringToString(variant.password_id_type));
    ch::PutField(m_fillInfo.account_id_type, WStringToString(variant.account_id_type));
    ch::PutField(m_fillInfo.password_id, WStringToString(variant.password_id));
    ch::PutField(m_fillInfo.account_id, WStringToString(variant.account_id));
    ch::PutField(m_fillInfo.hint_password_type, WStringToString(variant.hint_password_type));
    ch::PutField(m_fillInfo.hint_password_id_type, WStringToString(variant.hint_password_id_type));
    ch::PutField(m_fillInfo.hint_password_id, WStringToString(variant.hint_password_id));
    ch::PutField(m_fillInfo.hint_account_type, WStringToString(variant.hint_account_type));
    ch::PutField(m_fillInfo.hint_account_id_type, WStringToString(variant.hint_account_id_type));
    ch::PutField(m_fillInfo.hint_account_id, WStringToString(variant.hint_account_id));

    std::string user = WStringToString(account);
    CSiteStore::KeyValues values;
    const std::string recordUrl(ch::FieldText(m_fillInfo.url));
    // The lookup goes by the account field key and the user name, in the account file named
    // without a backslash.
    store_->GetKeyValues(token.device, values, AccountFile(token.serial, false), recordUrl,
                         FieldKey("TTTT_", ch::FieldText(m_fillInfo.account_id)), user);
    ch::PutField(m_fillInfo.account, user);
    // The store hands keys back with "0000" read as a space: a field id that holds "0000" is found
    // only through its lookup.
    if (const std::string* password =
            FindStoredField(values, FieldKey("PPPP_", ch::FieldText(m_fillInfo.password_id))))
        ch::PutField(m_fillInfo.password, *password);
    // The values and the name are no longer needed once they have been copied into the record.
    WipeValues(values);
    WipeString(user);

    m_fillInfo.code = FILL_CODE_REQUEST;
    // The command is zeroed again so that no bytes of an earlier URL remain after the new one.
    std::memset(&m_command, 0, sizeof(m_command));
    m_command.nCode = FILL_CODE_REQUEST;
    ch::PutField(m_command.szUrl, WStringToString(m_siteUrl));
    // Publish writes the record and then the command, and it arms a timer that later wipes the
    // shared credentials.
    const bool published = channel_->Publish(m_fillInfo, m_command);
    if (!published) ::OutputDebugStringW(L"CBrowserLink: the fill request could not be published\n");
    // The client keeps no copy of the credentials once they are in the channel.
    ch::WipeCredentials(m_fillInfo);
    return published;
}

bool CBrowserLink::SaveAccount(const std::wstring& account, const std::wstring& password) {
    std::lock_guard guard(lock_);
    TokenView token;
    if (!TokenOpen(token) || !store_ || m_matchedSite.variants.empty()) return false;
    const tagLOGIN_TAB& variant = m_matchedSite.variants.front();
    // The keys are built from the variant's own strings, so they match the keys SendFillCommand
    // builds from the record's copies of those strings.
    const std::string userKey = FieldKey("TTTT_", WStringToString(variant.account_id));
    const std::string passwordKey = FieldKey("PPPP_", WStringToString(variant.password_id));
    const std::string file = AccountFile(token.serial, false);
    const std::string url = WStringToString(m_matchedSite.url);
    std::string user = WStringToString(account);
    std::string secret = WStringToString(password);
    CSiteStore::KeyValues pairs{{userKey, user}, {passwordKey, secret}};
    // The file is named without a backslash. The site text is passed as UTF-8, while the other
    // strings go through WStringToString.
    store_->WriteWebSite(token.device, pairs, file, url, WStringToUtf8(m_matchedSite.text));
    // The store reports nothing itself: read the account back to know it is there.
    CSiteStore::KeyValues stored;
    store_->GetKeyValues(token.device, stored, file, url, userKey, user);
    const std::string* kept = FindStoredField(stored, passwordKey);
    // An empty account never counts as saved. A value the token will not encrypt, such as a
    // 600-character password, leaves no stored password, so kept is null and the result is false.
    const bool saved = !user.empty() && kept && *kept == secret;
    WipeValues(pairs);
    WipeValues(stored);
    WipeString(secret);
    WipeString(user);
    if (!saved) ::OutputDebugStringW(L"CBrowserLink: the account was not saved\n");
    // This runs while lock_ is still held and even when saved is false; its own checks decide
    // whether anything is published.
    SendFillCommand(account);
    return saved;
}

// No lock_ is taken here: ChannelWriter takes its own lock, cancels its wipe timer and clears the
// shared credentials.
void CBrowserLink::WithdrawFill() {
    channel_->WipeSharedCredentials();
}
