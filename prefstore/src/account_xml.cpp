/*
 * Reads and edits the XML form of the account store. A root element holds site elements, each with
 * a name, a title and a visit count in "time", and each site holds account elements whose
 * attributes carry the fields. User and password attributes are told apart by name prefix. Callers
 * get sites and accounts as vectors of pointers in document order. AddSite always adds a site
 * together with its first account, and RemoveAccount drops a site once its last child element is
 * gone. Field keys become attribute names by escaping, and the result is empty when it is not a
 * valid XML name.
 */
#include "prefstore/account_xml.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "prefstore/xml_file.h"

namespace nqx::prefstore::account_xml {
namespace {

// Compares only as many characters as the prefix has, so an empty prefix matches every name.
bool HasPrefix(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Collects the matches first, so callers can walk the result while removing elements from the
// tree.
std::vector<TiXmlElement*> ChildrenNamed(TiXmlElement& parent, const char* name) {
    std::vector<TiXmlElement*> children;
    for (TiXmlElement* e = parent.FirstChildElement(name); e; e = e->NextSiblingElement(name))
        children.push_back(e);
    return children;
}

// Keeps overwriting on each match, so with two matching attributes the later one's value is
// returned; nullptr when none matches.
const char* LastWithPrefix(const TiXmlElement& account, const char* prefix) {
    const char* value = nullptr;
    for (const TiXmlAttribute* a = account.FirstAttribute(); a; a = a->Next()) {
        if (HasPrefix(a->Name(), prefix)) value = a->Value();
    }
    return value;
}

}  // namespace

void StartFile(TiXmlDocument& doc) {
    doc.InsertEndChild(TiXmlElement(kRoot));
}

std::vector<TiXmlElement*> Sites(TiXmlElement& root) {
    return ChildrenNamed(root, kSite);
}

std::vector<TiXmlElement*> Accounts(TiXmlElement& site) {
    return ChildrenNamed(site, kAccount);
}

// A site without the attribute reads as an empty name.
std::string_view SiteName(const TiXmlElement& site) {
    const char* name = site.Attribute("name");
    return name ? name : "";
}

std::string SiteTitle(const TiXmlElement& site) {
    return TextAttribute(site, "title");
}

int32_t SiteVisits(const TiXmlElement& site) {
    return IntAttribute(site, "time");
}

void SetSiteName(TiXmlElement& site, const std::string& name) {
    site.SetAttribute("name", name);
}

// Stops at INT32_MAX instead of wrapping: a count of 2147483647 is written back unchanged, and 5
// becomes 6.
void CountVisit(TiXmlElement& site) {
    const int32_t visits = SiteVisits(site);
    site.SetAttribute("time", std::to_string(visits == INT32_MAX ? visits : visits + 1));
}

// The site is built with a count of 0 and its first account, then inserted under the root.
void AddSite(TiXmlElement& root, const std::string& name, const std::string& title,
             const TiXmlElement& account) {
    TiXmlElement site(kSite);
    site.SetAttribute("name", name);
    site.SetAttribute("title", title);
    site.SetAttribute("time", "0");
    site.InsertEndChild(account);
    root.InsertEndChild(site);
}

// Also removes the site once it has no child element left, so removing its last account deletes
// both. Neither reference is usable after that.
void RemoveAccount(TiXmlElement& root, TiXmlElement& site, TiXmlElement& account) {
    site.RemoveChild(&account);
    if (!site.FirstChildElement()) root.RemoveChild(&site);
}

// An empty result tells callers to skip a field whose escaped key cannot be an attribute name.
std::string AttributeNameOf(const std::string& key) {
    std::string name = EscapeXmlKey(key);
    return IsXmlName(name) ? name : std::string();
}

std::string FieldKeyOf(const char* attributeName) {
    return UnescapeXmlKey(attributeName);
}

bool IsUserAttribute(const char* name) {
    return HasPrefix(name, kUserPrefix);
}

bool IsPasswordAttribute(const char* name) {
    return HasPrefix(name, kPasswordPrefix);
}

const char* LastUser(const TiXmlElement& account) {
    return LastWithPrefix(account, kUserPrefix);
}

const char* LastPassword(const TiXmlElement& account) {
    return LastWithPrefix(account, kPasswordPrefix);
}

// Returns the first match in attribute order, unlike LastPassword, which returns the last.
TiXmlAttribute* FirstPasswordAttribute(TiXmlElement& account) {
    for (TiXmlAttribute* a = account.FirstAttribute(); a; a = a->Next()) {
        if (IsPasswordAttribute(a->Name())) return a;
    }
    return nullptr;
}

}  // namespace nqx::prefstore::account_xml
