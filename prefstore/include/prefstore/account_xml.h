// The account file's layout, the one both Prefstore's account store and the client's site store
// read and write:
//
//   <Websites>
//     <WebSite name="site" title="title" time="visits">   one per site
//       <Property key="value" .../>                       one per account
//
// An account's attributes are its field keys escaped into names (EscapeXmlKey below), with
// the values encrypted for the token; its user name lies in the attributes whose names begin
// "TTTT_", its password in those beginning "PPPP_". Elements of other names are not part of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml.h>

namespace nqx::prefstore {

// Field keys as attribute names: every space becomes "0000" and back.
std::string EscapeXmlKey(std::string key);
std::string UnescapeXmlKey(std::string name);
// Whether TinyXML reads `name` back as one attribute name: a letter, "_" or a byte of 127 or
// more, then also digits, "-", "." and ":".
bool IsXmlName(std::string_view name);

}  // namespace nqx::prefstore

namespace nqx::prefstore::account_xml {

inline constexpr char kRoot[] = "Websites";
inline constexpr char kSite[] = "WebSite";
inline constexpr char kAccount[] = "Property";
inline constexpr char kUserPrefix[] = "TTTT_";
inline constexpr char kPasswordPrefix[] = "PPPP_";

// A new file: the root alone.
void StartFile(TiXmlDocument& doc);

// The sites in document order, and the accounts of a site.
std::vector<TiXmlElement*> Sites(TiXmlElement& root);
std::vector<TiXmlElement*> Accounts(TiXmlElement& site);

std::string_view SiteName(const TiXmlElement& site);
std::string SiteTitle(const TiXmlElement& site);
int32_t SiteVisits(const TiXmlElement& site);
void SetSiteName(TiXmlElement& site, const std::string& name);
// One visit more; the count stays a 32-bit number.
void CountVisit(TiXmlElement& site);

// Appends a site of no visits holding one account.
void AddSite(TiXmlElement& root, const std::string& name, const std::string& title,
             const TiXmlElement& account);
// Removes the account, and its site with it when that holds nothing more.
void RemoveAccount(TiXmlElement& root, TiXmlElement& site, TiXmlElement& account);

// The attribute a field key is stored under, or empty when the key cannot be an attribute name:
// TinyXML writes names as they stand, so such a key would corrupt the file.
std::string AttributeNameOf(const std::string& key);
std::string FieldKeyOf(const char* attributeName);

bool IsUserAttribute(const char* name);
bool IsPasswordAttribute(const char* name);
// The value of the account's last user (password) attribute, or null.
const char* LastUser(const TiXmlElement& account);
const char* LastPassword(const TiXmlElement& account);
// The account's first password attribute, or null.
TiXmlAttribute* FirstPasswordAttribute(TiXmlElement& account);

}  // namespace nqx::prefstore::account_xml
