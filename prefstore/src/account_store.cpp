#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "prefstore.h"
#include "account_store.h"
#include "xml_file.h"
#include "text/utf8.h"

namespace nqx::prefstore {

namespace {

constexpr size_t kShortestStoredValue = 6;
constexpr char kAccountPrefix[] = "TTTT_";
constexpr char kPasswordPrefix[] = "PPPP_";

bool HasPrefix(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool NamedSite(const TiXmlElement& e, const std::string& site) {
    if (e.ValueStr() != "WebSite") return false;
    const char* name = e.Attribute("name");
    return site == (name ? name : "");
}

TiXmlElement* FirstSite(TiXmlElement& root, const std::string& site) {
    for (TiXmlElement* e = root.FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NamedSite(*e, site)) return e;
    }
    return nullptr;
}

std::vector<TiXmlElement*> AllSites(TiXmlElement& root, const std::string& site) {
    std::vector<TiXmlElement*> sites;
    for (TiXmlElement* e = root.FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NamedSite(*e, site)) sites.push_back(e);
    }
    return sites;
}

std::vector<TiXmlElement*> Accounts(TiXmlElement& site) {
    std::vector<TiXmlElement*> accounts;
    for (TiXmlElement* e = site.FirstChildElement("Property"); e; e = e->NextSiblingElement("Property")) {
        accounts.push_back(e);
    }
    return accounts;
}

// The value of the last attribute whose name begins with `prefix`, or null.
const char* LastWithPrefix(const TiXmlElement& account, const char* prefix) {
    const char* value = nullptr;
    for (const TiXmlAttribute* a = account.FirstAttribute(); a; a = a->Next()) {
        if (HasPrefix(a->Name(), prefix)) value = a->Value();
    }
    return value;
}

TiXmlAttribute* FirstWithPrefix(TiXmlElement& account, const char* prefix) {
    for (TiXmlAttribute* a = account.FirstAttribute(); a; a = a->Next()) {
        if (HasPrefix(a->Name(), prefix)) return a;
    }
    return nullptr;
}

// The field key as an attribute name, or empty when it cannot be one. Such a key is never
// stored: TinyXML would write it as it stands and the file would no longer parse.
std::string AttributeNameOf(const std::string& key) {
    std::string name = Prefstore::EscapeXmlKey(key);
    return Prefstore::IsXmlName(name) ? name : std::string();
}

}  // namespace

TiXmlElement* AccountStore::OpenCreatingMissing(TiXmlDocument& doc) {
    switch (LoadXmlFile(path_, doc)) {
        case XmlLoad::kLoaded:
            return doc.RootElement();
        case XmlLoad::kMissing:
            doc.InsertEndChild(TiXmlElement("Websites"));
            return Save(doc) ? doc.RootElement() : nullptr;
        case XmlLoad::kRefused:
        case XmlLoad::kFailed:
            break;
    }
    return nullptr;
}

TiXmlElement* AccountStore::OpenExisting(TiXmlDocument& doc) {
    return LoadXmlFile(path_, doc) == XmlLoad::kLoaded ? doc.RootElement() : nullptr;
}

bool AccountStore::Save(const TiXmlDocument& doc) const {
    return SaveXmlFile(path_, doc);
}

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
    if (!webSite) {
        TiXmlElement account("Property");
        if (!BuildAccount(fields, account)) return false;
        TiXmlElement newSite("WebSite");
        newSite.SetAttribute("name", site);
        newSite.SetAttribute("title", title);
        newSite.SetAttribute("time", "0");
        newSite.InsertEndChild(account);
        root->InsertEndChild(newSite);
        return Save(doc);
    }

    // An account that agrees with every field: nothing to store. Otherwise each account keeps
    // the first field at which it differs.
    const std::vector<TiXmlElement*> accounts = Accounts(*webSite);
    std::vector<Difference> differences;
    for (TiXmlElement* account : accounts) {
        differences.push_back(Compare(*account, fields));
        if (differences.back().agrees) return true;
    }

    // The stored account is the one whose user field ("T...") decrypts to the given value; its
    // own differing field is the one to update.
    const Difference* changed = nullptr;
    TiXmlElement* match = nullptr;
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

    if (match) {
        std::optional<std::string> stored = cipher_.Encrypt(changed->value);
        if (!stored) return false;
        match->SetAttribute(changed->attribute, *stored);
    } else {
        TiXmlElement account("Property");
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
    values.clear();
    TiXmlElement* webSite = FirstSite(*root, site);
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
    fields.clear();
    TiXmlElement* webSite = FirstSite(*root, site);
    std::string name = AttributeNameOf(key);
    if (!webSite || name.empty()) return true;
    for (TiXmlElement* account : Accounts(*webSite)) {
        const char* stored = account->Attribute(name.c_str());
        if (!stored) continue;
        std::optional<std::string> plain = cipher_.Decrypt(stored);
        if (!plain || *plain != value) continue;
        // A field that does not decrypt is left out rather than handed back as empty text.
        for (const TiXmlAttribute* a = account->FirstAttribute(); a; a = a->Next()) {
            if (std::optional<std::string> v = cipher_.Decrypt(a->Value())) {
                fields.emplace(Prefstore::UnescapeXmlKey(a->Name()), std::move(*v));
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
    if (!webSite) return true;
    for (TiXmlElement* account : Accounts(*webSite)) {
        if (Compare(*account, fields).agrees) return false;
    }
    return true;
}

bool AccountStore::GetLoginAccounts(const std::string& site, std::map<std::wstring, std::wstring>& accounts) {
    accounts.clear();
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    if (!root) return false;
    bool read = false;
    for (TiXmlElement* webSite : AllSites(*root, site)) {
        for (TiXmlElement* account : Accounts(*webSite)) {
            std::string plain[2];
            const char* stored[2] = {LastWithPrefix(*account, kAccountPrefix),
                                     LastWithPrefix(*account, kPasswordPrefix)};
            bool readable = true;
            for (int i = 0; i < 2 && readable; ++i) {
                if (!stored[i]) continue;
                std::optional<std::string> p = cipher_.Decrypt(stored[i]);
                readable = p.has_value();
                if (readable) plain[i] = std::move(*p);
            }
            // An entry the token cannot read (another token's, or damaged) is left out, and the
            // others are still handed back; false only when no entry of the site could be read.
            if (!readable) continue;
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
                if (!HasPrefix(a->Name(), kAccountPrefix)) continue;
                std::optional<std::string> plain = cipher_.Decrypt(a->Value());
                if (!plain || *plain != account) continue;
                TiXmlAttribute* passwordAttribute = FirstWithPrefix(*property, kPasswordPrefix);
                if (!passwordAttribute) continue;
                std::optional<std::string> stored = cipher_.Encrypt(password);
                if (!stored) return false;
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
                if (!HasPrefix(a->Name(), kAccountPrefix) || *wanted != a->Value()) continue;
                webSite->RemoveChild(property);
                if (!webSite->FirstChildElement()) root->RemoveChild(webSite);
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
    root->RemoveChild(webSite);
    return Save(doc);
}

bool AccountStore::SetVisitTime(const std::string& site) {
    TiXmlDocument doc;
    TiXmlElement* root = OpenExisting(doc);
    TiXmlElement* webSite = root ? FirstSite(*root, site) : nullptr;
    if (!webSite) return false;
    const char* time = webSite->Attribute("time");
    long long visits = time ? std::strtoll(time, nullptr, 10) : 0;   // missing or no number: 0
    visits = std::clamp<long long>(visits, INT_MIN, INT_MAX - 1LL);  // the count stays a 32-bit number
    webSite->SetAttribute("time", std::to_string(visits + 1));
    return Save(doc);
}

}  // namespace nqx::prefstore
