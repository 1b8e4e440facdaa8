// The recommended-site list: groups, sites and their login forms, as the cloud service publishes
// it. Element tags are not examined, only the nesting and the attributes. A login form the browser
// helper object cannot act on is left out here, where the list is read, so that the side panel
// never offers a fill that would find no field.
#include <windows.h>

#include "login_variant_check.h"
#include "site_store.h"
#include "site_text.h"
#include "store_xml.h"
#include "prefstore/xml_file.h"

namespace {

using nqx::files::XmlLoad;

// Reads one attribute and converts it from UTF-8 to a wide string through Utf8ToWString; what an
// absent attribute yields depends on that function.
std::wstring Utf8Attribute(const TiXmlElement& element, const char* name) {
    return Utf8ToWString(element.Attribute(name));
}

// Builds a login tab from twelve attributes of one form element; the braced list is positional, so
// its order must match the field order of tagLOGIN_TAB.
tagLOGIN_TAB LoginTabOf(const TiXmlElement& e) {
    return {Utf8Attribute(e, "tabTitle"),
            Utf8Attribute(e, "site_type"),
            Utf8Attribute(e, "password_id_type"),
            Utf8Attribute(e, "account_id_type"),
            Utf8Attribute(e, "password_id"),
            Utf8Attribute(e, "account_id"),
            Utf8Attribute(e, "hint_password_type"),
            Utf8Attribute(e, "hint_password_id_type"),
            Utf8Attribute(e, "hint_password_id"),
            Utf8Attribute(e, "hint_account_type"),
            Utf8Attribute(e, "hint_account_id_type"),
            Utf8Attribute(e, "hint_account_id")};
}

}  // namespace

// Walks three levels below the root (groups, then sites, then login forms) and reads only
// attributes. Returns false when the path resolves to nothing or the XML does not load; out is
// cleared first, so a failed load leaves it empty.
bool CSiteStore::LoadSysRecommend(std::vector<tagRECOMMEND_GROUP>& out, const std::string& path) {
    // The store lock is held for the whole read, so other locked calls on this store wait until
    // the list is built.
    std::lock_guard<StoreLock> hold(lock_);
    out.clear();
    TiXmlDocument doc;
    const std::wstring file = AppFilePath(path);
    if (file.empty() || nqx::site::LoadStoreXml(file, doc) != XmlLoad::kLoaded) return false;
    const TiXmlElement* root = doc.RootElement();
    // A document without a root counts as a successful load with an empty list.
    if (!root) return true;
    for (const TiXmlElement* g = root->FirstChildElement(); g; g = g->NextSiblingElement()) {
        tagRECOMMEND_GROUP group{Utf8Attribute(*g, "name"), {}};
        for (const TiXmlElement* s = g->FirstChildElement(); s; s = s->NextSiblingElement()) {
            tagRECOMMEND_SITE site{
                Utf8Attribute(*s, "text"), Utf8Attribute(*s, "url"), Utf8Attribute(*s, "icon"), {}};
            for (const TiXmlElement* v = s->FirstChildElement(); v; v = v->NextSiblingElement()) {
                tagLOGIN_TAB variant = LoginTabOf(*v);
                // A form the check rejects is only reported to the debugger; the site keeps its
                // remaining forms.
                if (const wchar_t* why = nqx::site::UnusableLoginVariant(variant, site.url)) {
                    const std::wstring note =
                        L"SysRecommend: a login form of " + site.url + L" left out: " + why + L"\n";
                    ::OutputDebugStringW(note.c_str());
                    continue;
                }
                site.variants.push_back(std::move(variant));
            }
            // A site is kept even when every form was rejected, so it may carry an empty variant
            // list.
            group.sites.push_back(std::move(site));
        }
        out.push_back(std::move(group));
    }
    return true;
}

// Flattens every site of every group into text-to-url pairs, ignoring login forms and group names.
void CSiteStore::ReadUrlList(KeyValues& out, int& version, const std::string& path) {
    std::lock_guard<StoreLock> hold(lock_);
    out.clear();
    TiXmlDocument doc;
    const std::wstring file = AppFilePath(path);
    // On a failed load or a missing root, version keeps the caller's value while out has already
    // been cleared.
    if (file.empty() || nqx::site::LoadStoreXml(file, doc) != XmlLoad::kLoaded) return;
    const TiXmlElement* root = doc.RootElement();
    if (!root) return;
    version = nqx::prefstore::IntAttribute(*root, "version");
    for (const TiXmlElement* g = root->FirstChildElement(); g; g = g->NextSiblingElement()) {
        for (const TiXmlElement* s = g->FirstChildElement(); s; s = s->NextSiblingElement()) {
            out.emplace(nqx::prefstore::TextAttribute(*s, "text"), nqx::prefstore::TextAttribute(*s, "url"));
        }
    }
}
