// The library's account store on an account file (its layout: account_xml.h).
//
// Every change loads the whole file, edits the document and replaces the file at once; nothing is
// saved when a value cannot be encrypted. A file that exists but does not parse is never
// replaced: the operation fails and the accounts in it stay where they are.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "item_cipher.h"

namespace nqx::prefstore {

class AccountStore {
public:
    using Fields = std::map<std::string, std::string>;

    AccountStore(std::wstring path, ItemCipher& cipher) : path_(std::move(path)), cipher_(cipher) {}

    // Operations on any field keys. A missing file is first created holding only the root.
    // Adds the site or account, or re-encrypts the one field of the matching account that
    // changed; values shorter than 6 bytes are not stored in a new account, nor is a field whose
    // key cannot be an attribute name. False when the file was not written and needed to be.
    bool WriteWebSite(const std::string& site, const std::string& title, const Fields& fields);
    // Decrypted, non-empty values of `key` over the site's accounts in document order.
    bool GetAccountList(const std::string& site, const std::string& key, std::vector<std::string>& values);
    // All fields of the first account whose `key` decrypts to `value`.
    bool GetKeyValues(const std::string& site, const std::string& key, const std::string& value,
                      Fields& fields);
    // False when some account of the site agrees with every given field (or the file cannot be opened).
    bool IsNeededToSave(const std::string& site, const Fields& fields);

    // Operations on login accounts: the account is the attribute whose name begins "TTTT_", its
    // password the one beginning "PPPP_". A missing file fails.
    bool GetLoginAccounts(const std::string& site, std::map<std::wstring, std::wstring>& accounts);
    bool SaveLoginAccount(const std::string& site, const std::string& account, const std::string& password);
    bool DelLoginAccount(const std::string& site, const std::string& account);
    bool DelWebSite(const std::string& site);
    bool SetVisitTime(const std::string& site);

private:
    // Where an account's walk over the fields stopped: the first field that differs.
    struct Difference {
        bool agrees = true;
        std::string attribute;  // escaped key
        std::string value;      // plain value
    };

    // The root of the loaded document, or null when it cannot be opened.
    TiXmlElement* OpenCreatingMissing(TiXmlDocument& doc);
    TiXmlElement* OpenExisting(TiXmlDocument& doc);
    bool Save(const TiXmlDocument& doc) const;
    Difference Compare(const TiXmlElement& account, const Fields& fields);
    // A new "Property" from the fields; false when a value does not encrypt.
    bool BuildAccount(const Fields& fields, TiXmlElement& account);

    std::wstring path_;
    ItemCipher& cipher_;
};

}  // namespace nqx::prefstore
