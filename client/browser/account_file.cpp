// The account-file operations of CSiteStore.
#include <algorithm>

#include "prefstore/account_xml.h"
#include "prefstore/item_encryption.h"
#include "site_store.h"
#include "site_text.h"
#include "store_xml.h"
#include "prefstore/xml_file.h"

namespace {

namespace layout = nqx::prefstore::account_xml;
using layout::Accounts;
using layout::SiteName;
using nqx::files::XmlLoad;
using nqx::site::SaveStoreXml;

constexpr size_t kLongestRenamedUrl = 259;

enum class Missing { kCreate, kFail };

// The root of the account file, or null: a file that cannot be read is left alone, whatever the
// operation wanted to do with it.
TiXmlElement* OpenAccountFile(const std::wstring& path, TiXmlDocument& doc, Missing missing) {
    if (path.empty()) return nullptr;
    switch (nqx::site::LoadStoreXml(path, doc)) {
        case XmlLoad::kLoaded:
            return doc.RootElement();
        case XmlLoad::kMissing:
            if (missing == Missing::kFail) return nullptr;
            layout::StartFile(doc);
            return SaveStoreXml(path, doc) ? doc.RootElement() : nullptr;
        case XmlLoad::kRefused:
        case XmlLoad::kFailed:
            break;
    }
    return nullptr;
}

template <class Rule>
std::vector<TiXmlElement*> MatchingSites(TiXmlElement& root, std::string_view url, Rule rule) {
    std::vector<TiXmlElement*> sites;
    for (TiXmlElement* site : layout::Sites(root)) {
        if (rule(SiteName(*site), url)) sites.push_back(site);
    }
    return sites;
}

template <class Rule>
TiXmlElement* FirstSite(TiXmlElement& root, std::string_view url, Rule rule) {
    for (TiXmlElement* site : layout::Sites(root)) {
        if (rule(SiteName(*site), url)) return site;
    }
    return nullptr;
}

// Every account of the sites the rule matches, in document order.
template <class Rule>
std::vector<std::pair<TiXmlElement*, TiXmlElement*>> AccountsOfSites(TiXmlElement& root, std::string_view url,
                                                                     Rule rule) {
    std::vector<std::pair<TiXmlElement*, TiXmlElement*>> accounts;
    for (TiXmlElement* site : MatchingSites(root, url, rule)) {
        for (TiXmlElement* account : Accounts(*site)) accounts.emplace_back(site, account);
    }
    return accounts;
}

const auto kLoose = nqx::site::LooseMatch<char>;
const auto kContained = nqx::site::PrefixAndContainment<char>;
const auto kPrefixOrName = nqx::site::PrefixOrName<char>;
const auto kSamePrefix = nqx::site::SamePrefix<char>;

// A value the token cannot decrypt (another token's, or damaged, or empty) equals nothing.
bool DecryptsTo(void* device, const char* stored, const std::string& plain) {
    if (!stored || !*stored) return false;
    std::optional<std::string> value = nqx::prefstore::DecryptValue(device, stored);
    return value && *value == plain;
}

// One pair of the caller, keyed by its attribute name.
struct Field {
    std::string key;
    std::string attribute;
    const std::string* value;
};

// The pairs as attribute names, or nullopt when a key cannot be one: TinyXML writes names as they
// stand, so such a key would corrupt the file or add attributes of its own.
std::optional<std::vector<Field>> FieldsOf(const CSiteStore::KeyValues& pairs) {
    std::vector<Field> fields;
    for (const auto& [key, value] : pairs) {
        std::string attribute = layout::AttributeNameOf(key);
        if (attribute.empty()) return std::nullopt;
        fields.push_back({key, std::move(attribute), &value});
    }
    return fields;
}

// The value's encryption; never the empty text, which would match any empty attribute.
std::optional<std::string> Encrypted(void* device, const std::string& plain) {
    std::optional<std::string> stored = nqx::prefstore::EncryptValue(device, plain);
    if (stored && stored->empty()) return std::nullopt;
    return stored;
}

// A new account from the non-empty values; false when one does not encrypt.
bool BuildAccount(void* device, const std::vector<Field>& fields, TiXmlElement& account) {
    for (const Field& field : fields) {
        if (field.value->empty()) continue;
        std::optional<std::string> stored = Encrypted(device, *field.value);
        if (!stored) return false;
        account.SetAttribute(field.attribute, *stored);
    }
    return account.FirstAttribute() != nullptr;
}

}  // namespace

bool CSiteStore::WriteWebSite(void* device, const KeyValues& pairs, const std::string& file,
                              const std::string& url, const std::string& title) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::optional<std::vector<Field>> fields = FieldsOf(pairs);
    if (!fields) return false;
    const std::wstring path = AccountPath(file, false);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(path, doc, Missing::kCreate);
    if (!root) return false;

    TiXmlElement* site = FirstSite(*root, url, kLoose);
    if (!site) {
        TiXmlElement account(layout::kAccount);
        if (!BuildAccount(device, *fields, account)) return false;
        layout::AddSite(*root, url, title, account);
        return SaveStoreXml(path, doc);
    }

    // The account is the one whose user field decrypts to the given user name. Its fields that
    // differ take the new values; what other accounts of the site hold plays no part (a new
    // password another account already has is still this account's new password).
    for (const Field& user : *fields) {
        if (!layout::IsUserAttribute(user.key.c_str()) || user.value->empty()) continue;
        for (TiXmlElement* account : Accounts(*site)) {
            if (!DecryptsTo(device, account->Attribute(user.attribute.c_str()), *user.value)) continue;
            bool changed = false;
            for (const Field& field : *fields) {
                if (field.value->empty()) continue;  // an empty value is never stored
                if (DecryptsTo(device, account->Attribute(field.attribute.c_str()), *field.value)) continue;
                const std::optional<std::string> stored = Encrypted(device, *field.value);
                if (!stored) return false;
                account->SetAttribute(field.attribute, *stored);
                changed = true;
            }
            return !changed || SaveStoreXml(path, doc);
        }
    }

    TiXmlElement account(layout::kAccount);
    if (!BuildAccount(device, *fields, account)) return false;
    site->InsertEndChild(account);
    return SaveStoreXml(path, doc);
}

void CSiteStore::GetKeyValues(void* device, KeyValues& out, const std::string& file, const std::string& url,
                              const std::string& matchKey, const std::string& matchValue) {
    std::lock_guard<StoreLock> hold(lock_);
    out.clear();
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(AccountPath(file, false), doc, Missing::kCreate);
    TiXmlElement* site = root ? FirstSite(*root, url, kLoose) : nullptr;
    if (!site) return;
    const std::string attribute = EscapeXmlKey(matchKey);
    for (TiXmlElement* account : Accounts(*site)) {
        if (!DecryptsTo(device, account->Attribute(attribute.c_str()), matchValue)) continue;
        // A value that does not decrypt is left out rather than handed back as empty text.
        for (const TiXmlAttribute* a = account->FirstAttribute(); a; a = a->Next()) {
            if (std::optional<std::string> value = nqx::prefstore::DecryptValue(device, a->Value())) {
                out.emplace(layout::FieldKeyOf(a->Name()), std::move(*value));
            }
        }
        return;
    }
}

bool CSiteStore::GetAccountNames(void* device, std::vector<std::string>& out, const std::string& file,
                                 const std::string& url, const std::string& fieldId) {
    std::lock_guard<StoreLock> hold(lock_);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(AccountPath(file, true), doc, Missing::kFail);
    TiXmlElement* site = root ? FirstSite(*root, url, kContained) : nullptr;
    if (!site) return false;
    const std::string attribute = std::string(layout::kUserPrefix) + EscapeXmlKey(fieldId);
    for (TiXmlElement* account : Accounts(*site)) {
        // User names only: a password field with the same identifier is never listed.
        for (const TiXmlAttribute* a = account->FirstAttribute(); a; a = a->Next()) {
            if (a->NameTStr() != attribute) continue;
            if (std::optional<std::string> value = nqx::prefstore::DecryptValue(device, a->Value())) {
                out.push_back(std::move(*value));
            }
        }
    }
    return true;
}

bool CSiteStore::HasAccount(const std::string& file, const std::string& url) {
    std::lock_guard<StoreLock> hold(lock_);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(AccountPath(file, true), doc, Missing::kFail);
    return root && FirstSite(*root, url, kPrefixOrName);
}

bool CSiteStore::ReadAccounts(void* device, std::map<std::wstring, std::wstring>& out,
                              const std::string& file, const std::string& url) {
    std::lock_guard<StoreLock> hold(lock_);
    out.clear();
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(AccountPath(file, true), doc, Missing::kFail);
    if (!root) return false;
    for (auto [site, account] : AccountsOfSites(*root, url, kContained)) {
        const char* user = layout::LastUser(*account);
        const char* password = layout::LastPassword(*account);
        if (!user) continue;
        // An account this token cannot read is left out; the others are still handed back.
        std::optional<std::string> plainUser = nqx::prefstore::DecryptValue(device, user);
        std::optional<std::string> plainPassword =
            password ? nqx::prefstore::DecryptValue(device, password) : std::string();
        if (!plainUser || !plainPassword) continue;
        out.emplace(StringToWString(*plainUser), StringToWString(*plainPassword));
    }
    return FirstSite(*root, url, kContained) != nullptr;
}

bool CSiteStore::UpdateAccount(void* device, const std::string& file, const std::string& url,
                               const std::string& user, const std::string& password) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring path = AccountPath(file, true);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(path, doc, Missing::kFail);
    if (!root) return false;
    for (auto [site, account] : AccountsOfSites(*root, url, kSamePrefix)) {
        // Only user fields name the account: a password equal to the user name must not pick it.
        bool named = false;
        for (const TiXmlAttribute* a = account->FirstAttribute(); a && !named; a = a->Next()) {
            named = layout::IsUserAttribute(a->Name()) && DecryptsTo(device, a->Value(), user);
        }
        if (!named) continue;
        TiXmlAttribute* target = layout::FirstPasswordAttribute(*account);
        if (!target) continue;
        std::optional<std::string> stored = Encrypted(device, password);
        if (!stored) return false;
        target->SetValue(*stored);
        return SaveStoreXml(path, doc);
    }
    return false;
}

bool CSiteStore::DeleteAccount(void* device, const std::string& file, const std::string& url,
                               const std::string& user) {
    std::lock_guard<StoreLock> hold(lock_);
    // Stored user names are found by their encrypted form; without one nothing can be found (an
    // empty text would pick any account whose value is empty).
    const std::optional<std::string> wanted = Encrypted(device, user);
    if (!wanted) return false;
    const std::wstring path = AccountPath(file, true);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(path, doc, Missing::kFail);
    if (!root) return false;
    for (auto [site, account] : AccountsOfSites(*root, url, kSamePrefix)) {
        for (const TiXmlAttribute* a = account->FirstAttribute(); a; a = a->Next()) {
            if (!layout::IsUserAttribute(a->Name()) || a->ValueStr() != *wanted) continue;
            layout::RemoveAccount(*root, *site, *account);
            return SaveStoreXml(path, doc);
        }
    }
    return false;
}

bool CSiteStore::DeleteWebSite(const std::string& file, const std::string& url) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring path = AccountPath(file, true);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(path, doc, Missing::kFail);
    TiXmlElement* site = root ? FirstSite(*root, url, kSamePrefix) : nullptr;
    if (!site) return false;
    root->RemoveChild(site);
    return SaveStoreXml(path, doc);
}

bool CSiteStore::AddVisitTime(const std::string& file, const std::string& url) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring path = AccountPath(file, true);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(path, doc, Missing::kFail);
    TiXmlElement* site =
        root ? FirstSite(*root, url, [](std::string_view name, std::string_view u) { return name == u; })
             : nullptr;
    if (!site) return false;
    layout::CountVisit(*site);
    return SaveStoreXml(path, doc);
}

bool CSiteStore::GetMySites(std::vector<tagMY_SITE>& out, bool sortByVisits, const std::string& file) {
    std::lock_guard<StoreLock> hold(lock_);
    out.clear();
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(AccountPath(file, true), doc, Missing::kFail);
    if (!root) return false;
    for (TiXmlElement* site : layout::Sites(*root)) {
        const std::string title = layout::SiteTitle(*site);
        std::wstring wideTitle = Utf8ToWString(title.c_str());
        if (wideTitle.empty()) wideTitle = StringToWString(title);
        out.push_back(
            {std::move(wideTitle), StringToWString(std::string(SiteName(*site))), layout::SiteVisits(*site)});
    }
    if (sortByVisits) {
        // Shell sort over the gaps 1, 4, 13, ... below the count, largest first: entries with equal
        // counts keep the order this sort gives them, which the lists show.
        std::vector<size_t> gaps;
        for (size_t gap = 1; gap < out.size(); gap = gap * 3 + 1) gaps.push_back(gap);
        for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
            for (size_t i = *gap; i < out.size(); ++i) {
                tagMY_SITE moving = std::move(out[i]);
                size_t j = i;
                for (; j >= *gap && out[j - *gap].time > moving.time; j -= *gap)
                    out[j] = std::move(out[j - *gap]);
                out[j] = std::move(moving);
            }
        }
    }
    return true;
}

void CSiteStore::RenameWebSite(const std::string& file, const KeyValues& titleToUrl) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring path = AccountPath(file, true);
    TiXmlDocument doc;
    TiXmlElement* root = OpenAccountFile(path, doc, Missing::kFail);
    if (!root) return;
    bool changed = false;
    for (TiXmlElement* site : layout::Sites(*root)) {
        const auto found = titleToUrl.find(layout::SiteTitle(*site));
        if (found == titleToUrl.end() || found->second.empty()) continue;
        if (found->second.size() > kLongestRenamedUrl || SiteName(*site) == found->second) continue;
        layout::SetSiteName(*site, found->second);
        changed = true;
    }
    if (changed) SaveStoreXml(path, doc);
}
