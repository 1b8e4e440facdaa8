/*
 * Carries out AccountStore's operations on the account file. Each call loads the file into its own
 * TiXmlDocument, edits or reads it, and saves it through Save before returning, so no state is
 * kept between calls. The field operations open through OpenCreatingMissing and use only the first
 * site of a name. The login operations open through OpenExisting and walk every site of that name.
 * Every stored value passes through cipher_ on its way in and out.
 */
#include "account_store.h"

#include "prefstore/account_xml.h"
#include "prefstore.h"
#include "prefstore/xml_file.h"
#include "text/utf8.h"

namespace nqx::prefstore {

namespace {

namespace layout = account_xml;
using layout::AttributeNameOf;

// Applies only in BuildAccount: "abc" (3 bytes) is left out of a new account, while "abcdef" is
// stored.
constexpr size_t kShortestStoredValue = 6;

// Site names are compared in full, and a later site of the same name is never reached here.
TiXmlElement* FirstSite(TiXmlElement& root, const std::string& site) {
    for (TiXmlElement* e : layout::Sites(root)) {
        if (layout::SiteName(*e) == site) return e;
    }
    return nullptr;
}

// Duplicate sites of one name are all kept, in document order, for the login operations.
std::vector<TiXmlElement*> AllSites(TiXmlElement& root, const std::string& site) {
    std::vector<TiXmlElement*> sites = layout::Sites(root);
    std::erase_if(sites, [&](const TiXmlElement* e) { return layout::SiteName(*e) != site; });
    return sites;
}

using layout::Accounts;

}  // namespace

// A missing file is started as a bare root and written before use, so even a read creates it. A
// refused or failed load returns null, so no caller reaches Save and the existing file stays as it
// is.
TiXmlElement* AccountStore::OpenCreatingMissing(TiXmlDocument& doc) {
    switch (LoadXmlFile(path_, doc)) {
        case XmlLoad::kLoaded:
            return doc.RootElement();
        case XmlLoad::kMissing:
            layout::StartFile(doc);
            return Save(doc) ? doc.RootElement() : nullptr;
        case XmlLoad::kRefused:
        case XmlLoad::kFailed:
            break;
    }
    return nullptr;
}

// The login operations use this, so a missing file makes them fail instead of creating one.
TiXmlElement* AccountStore::OpenExisting(TiXmlDocument& doc) {
    return LoadXmlFile(path_, doc) == XmlLoad::kLoaded ? doc.RootElement() : nullptr;
}

bool AccountStore::Save(const TiXmlDocument& doc) const {
    return SaveXmlFile(path_, doc);
}

// Walks the fields in map key order and stops at the first stored attribute that does not decrypt
// or decrypts to another value. An empty map, or keys that cannot be names, give agreement. E.g.
// {Pass:"x", Tuser:"bob"} against Pass=enc("y") gives {false, "Pass", "x"}.
AccountStore::Difference AccountStore::Compare(const TiXmlElement& account, const Fields& fields) {
    for (const auto& [key, value] : fields) {
        std::string name = AttributeNameOf(key);
        const char* stored = name.empty() ? nullptr : account.Attribute(name.c_str());
        if (!stored) continue;  // a field the account does not have counts as equal
        std::optional<std::string> plain = cipher_.Decrypt(stored);
        if (!plain || *plain != value) return {false, name, value};
    }
    return {};
}

// On a failed encryption the element may be partly filled; both callers then return false without
// saving.
bool AccountStore::BuildAccount(const Fields& fields, TiXmlElement& account) {
    for (const auto& [key, value] : fields) {
        std::string name = AttributeNameOf(key);
        if (value.size() < kShortestStoredValue || name.empty()) continue;
        std::optional<std::string> stored = cipher_.Encrypt(value);
        if (!stored) return false;
        account.SetAttribute(name, *stored);
    }
    return true;
}

bool AccountStore::WriteWebSite(const std::string& site, const std::string& title, const Fields& fields) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenCreatingMissing(doc);
    if (!root) return false;

    TiXmlElement* webSite = FirstSite(*root, site);
    // No site of this name exists, so a new site is added with one account, and nothing is written
    // when that account cannot be built.
    if (!webSite) {
        TiXmlElement account(layout::kAccount);
        if (!BuildAccount(fields, account)) return false;
        layout::AddSite(*root, site, title, account);
        return Save(doc);
    }

    // An account that agrees with every field: nothing to store. Otherwise each account keeps
    // the first field at which it differs.
    const std::vector<TiXmlElement*> accounts = Accounts(*webSite);
    // differences[i] belongs to accounts[i]; the matching loop below relies on that pairing. An
    // agreeing account ends the call without saving.
    std::vector<Difference> differences;
    for (TiXmlElement* account : accounts) {
        differences.push_back(Compare(*account, fields));
        if (differences.back().agrees) return true;
    }

    // The stored account is the one whose user field ("T...") decrypts to the given value; its
    // own differing field is the one to update.
    const Difference* changed = nullptr;
    TiXmlElement* match = nullptr;
    // Only keys whose first character is 'T' are tried, in key order. The first one that decrypts
    // to its value in any account picks that account.
    for (const auto& [key, value] : fields) {
        if (match) break;
        if (key.empty() || key[0] != 'T') continue;
        std::string name = AttributeNameOf(key);
        if (name.empty()) continue;
        for (size_t i = 0; i < accounts.size(); ++i) {
            const char* stored = accounts[i]->Attribute(name.c_str());
            if (!stored) continue;
            std::optional<std::string> plain = cipher_.Decrypt(stored);
            if (plain && *plain == value) {
                match = accounts[i];
                changed = &differences[i];
                break;
            }
        }
    }

    // No account agreed, so changed->agrees is false and its attribute is set. When the matched
    // account differs in several fields, only the first in key order is rewritten by this call.
    if (match) {
        std::optional<std::string> stored = cipher_.Encrypt(changed->value);
        if (!stored) return false;
        match->SetAttribute(changed->attribute, *stored);
    } else {
        // No user field matched, so the fields go into a new account under the existing site.
        TiXmlElement account(layout::kAccount);
        if (!BuildAccount(fields, account)) return false;
        webSite->InsertEndChild(account);
    }
    return Save(doc);
}

bool AccountStore::GetAccountList(const std::string& site, const std::string& key,
                                  std::vector<std::string>& values) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenCreatingMissing(doc);
    if (!root) return false;
    // The caller's vector is cleared only once the file opened; on failure it is left as given.
    values.clear();
    TiXmlElement* webSite = FirstSite(*root, site);
    // An unknown site or an unusable key is not an error: the call succeeds with no values.
    if (!webSite) return true;
    std::string name = AttributeNameOf(key);
    if (name.empty()) return true;
    for (TiXmlElement* account : Accounts(*webSite)) {
        const char* stored = account->Attribute(name.c_str());
        if (!stored) continue;
        std::optional<std::string> plain = cipher_.Decrypt(stored);
        if (plain && !plain->empty()) values.push_back(std::move(*plain));
    }
    return true;
}

bool AccountStore::GetKeyValues(const std::string& site, const std::string& key, const std::string& value,
                                Fields& fields) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenCreatingMissing(doc);
    if (!root) return false;
    // The same holds here: fields are cleared only after a successful open.
    fields.clear();
    TiXmlElement* webSite = FirstSite(*root, site);
    std::string name = AttributeNameOf(key);
    if (!webSite || name.empty()) return true;
    // Only the first account whose `key` decrypts to `value` is returned. Its attribute names are
    // unescaped back into field keys.
    for (TiXmlElement* account : Accounts(*webSite)) {
        const char* stored = account->Attribute(name.c_str());
        if (!stored) continue;
        std::optional<std::string> plain = cipher_.Decrypt(stored);
        if (!plain || *plain != value) continue;
        // A field that does not decrypt is left out rather than handed back as empty text.
        for (const TiXmlAttribute* a = account->FirstAttribute(); a; a = a->Next()) {
            if (std::optional<std::string> v = cipher_.Decrypt(a->Value())) {
                fields.emplace(layout::FieldKeyOf(a->Name()), std::move(*v));
            }
        }
        return true;
    }
    return true;
}

bool AccountStore::IsNeededToSave(const std::string& site, const Fields& fields) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenCreatingMissing(doc);
    if (!root) return false;
    TiXmlElement* webSite = FirstSite(*root, site);
    // A site not yet stored always needs saving. Opening may still have created the file.
    if (!webSite) return true;
    for (TiXmlElement* account : Accounts(*webSite)) {
        if (Compare(*account, fields).agrees) return false;
    }
    return true;
}

bool AccountStore::GetLoginAccounts(const std::string& site, std::map<std::wstring, std::wstring>& accounts) {
    // Unlike the field readers, this clears the map before opening, so a failed call leaves it
    // empty.
    accounts.clear();
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    if (!root) return false;
    bool read = false;
    for (TiXmlElement* webSite : AllSites(*root, site)) {
        for (TiXmlElement* account : Accounts(*webSite)) {
            std::string plain[2];
            const char* stored[2] = {layout::LastUser(*account), layout::LastPassword(*account)};
            bool readable = true;
            // Stops at the first value that fails to decrypt. A missing user or password attribute
            // stays as empty text.
            for (int i = 0; i < 2 && readable; ++i) {
                if (!stored[i]) continue;
                std::optional<std::string> p = cipher_.Decrypt(stored[i]);
                readable = p.has_value();
                if (readable) plain[i] = std::move(*p);
            }
            // An entry the token cannot read (another token's, or damaged) is left out, and the
            // others are still handed back; false only when no entry of the site could be read.
            if (!readable) continue;
            // Text that is not valid UTF-8 becomes an empty wide string. emplace keeps the first
            // password met for a repeated user name.
            accounts.emplace(nqx::text::Utf8ToWideStrict(plain[0]).value_or(L""),
                             nqx::text::Utf8ToWideStrict(plain[1]).value_or(L""));
            read = true;
        }
    }
    return read;
}

bool AccountStore::SaveLoginAccount(const std::string& site, const std::string& account,
                                    const std::string& password) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    if (!root) return false;
    for (TiXmlElement* webSite : AllSites(*root, site)) {
        for (TiXmlElement* property : Accounts(*webSite)) {
            // Only the account attributes name the account; a password that happens to equal the
            // account text must not select this entry.
            for (const TiXmlAttribute* a = property->FirstAttribute(); a; a = a->Next()) {
                if (!layout::IsUserAttribute(a->Name())) continue;
                std::optional<std::string> plain = cipher_.Decrypt(a->Value());
                if (!plain || *plain != account) continue;
                TiXmlAttribute* passwordAttribute = layout::FirstPasswordAttribute(*property);
                // An account with no password attribute is passed over, and the search goes on.
                if (!passwordAttribute) continue;
                std::optional<std::string> stored = cipher_.Encrypt(password);
                if (!stored) return false;
                // Only the first password attribute is replaced; any others keep their old values.
                passwordAttribute->SetValue(*stored);
                return Save(doc);
            }
        }
    }
    return false;
}

bool AccountStore::DelLoginAccount(const std::string& site, const std::string& account) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    if (!root) return false;
    // Stored values are found by their encrypted form: the same text and token encrypt alike.
    std::optional<std::string> wanted = cipher_.Encrypt(account);
    if (!wanted) return false;
    for (TiXmlElement* webSite : AllSites(*root, site)) {
        for (TiXmlElement* property : Accounts(*webSite)) {
            for (const TiXmlAttribute* a = property->FirstAttribute(); a; a = a->Next()) {
                // Attribute values are compared with the encrypted account text, so no stored
                // value is decrypted here.
                if (!layout::IsUserAttribute(a->Name()) || *wanted != a->Value()) continue;
                // Removes the first matching account over all sites of the name, and its site too
                // when that holds nothing more.
                layout::RemoveAccount(*root, *webSite, *property);
                return Save(doc);
            }
        }
    }
    return false;
}

bool AccountStore::DelWebSite(const std::string& site) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    TiXmlElement* webSite = root ? FirstSite(*root, site) : nullptr;
    if (!webSite) return false;
    // Only the first site of the name is removed; later duplicates remain.
    root->RemoveChild(webSite);
    return Save(doc);
}

bool AccountStore::SetVisitTime(const std::string& site) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    TiXmlElement* webSite = root ? FirstSite(*root, site) : nullptr;
    if (!webSite) return false;
    // Counts the visit on the first site of the name only. A missing file or site is false.
    layout::CountVisit(*webSite);
    return Save(doc);
}

}  // namespace nqx::prefstore
