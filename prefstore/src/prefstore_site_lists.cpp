// Readers of the recommended-site list and of the quick-login name list. Attribute texts are
// UTF-8; text that is not valid UTF-8 becomes an empty string.
#include "prefstore.h"
#include "prefstore/xml_file.h"
#include "text/utf8.h"
#include "text/code_page.h"

namespace pf = nqx::prefstore;

namespace {

// A missing attribute and text that fails strict UTF-8 decoding both give an empty string, so the
// two cannot be told apart.
std::wstring WideAttribute(const TiXmlElement& e, const char* name) {
    return nqx::text::Utf8ToWideStrict(pf::TextAttribute(e, name)).value_or(L"");
}

// The root's child elements, or null when the file cannot be read.
const TiXmlElement* FirstEntry(const std::wstring& path, TiXmlDocument& doc, bool& loaded) {
    // loaded is set before the root is looked at, so the callers' return value reports whether the
    // file loaded even when the root has no children.
    loaded = pf::LoadXmlFile(path, doc) == pf::XmlLoad::kLoaded;
    const TiXmlElement* root = loaded ? doc.RootElement() : nullptr;
    return root ? root->FirstChildElement() : nullptr;
}

}  // namespace

// groups is cleared first, so a failed load returns false with an empty map. Because emplace keeps
// the first entry, a repeated group name or repeated site text within a group is dropped. Entries
// whose text decodes to empty all share the key "".
bool Prefstore::ParseSysRecommend(const std::string& file,
                                  std::map<std::wstring, std::map<std::wstring, std::wstring>>& groups) {
    groups.clear();
    TiXmlDocument doc;
    bool loaded = false;
    for (const TiXmlElement* g = FirstEntry(ResPath(nqx::text::AnsiToWide(file)), doc, loaded); g;
         g = g->NextSiblingElement()) {
        std::map<std::wstring, std::wstring> sites;
        for (const TiXmlElement* s = g->FirstChildElement(); s; s = s->NextSiblingElement()) {
            sites.emplace(WideAttribute(*s, "text"), WideAttribute(*s, "url"));
        }
        groups.emplace(WideAttribute(*g, "name"), std::move(sites));
    }
    return loaded;
}

// Unlike ParseSysRecommend, the vector keeps file order and keeps repeated names and sites.
bool Prefstore::ParseSysRecommendEx(const std::string& file, std::vector<SysRecommendSubModule>& modules) {
    modules.clear();
    TiXmlDocument doc;
    bool loaded = false;
    for (const TiXmlElement* g = FirstEntry(ResPath(nqx::text::AnsiToWide(file)), doc, loaded); g;
         g = g->NextSiblingElement()) {
        SysRecommendSubModule module;
        module.name = WideAttribute(*g, "name");
        for (const TiXmlElement* s = g->FirstChildElement(); s; s = s->NextSiblingElement()) {
            module.items.push_back(
                {WideAttribute(*s, "text"), WideAttribute(*s, "url"), WideAttribute(*s, "icon")});
        }
        modules.push_back(std::move(module));
    }
    return loaded;
}

// path goes straight to the loader without ResPath. A repeated name keeps its first title.
bool Prefstore::ParseFlashLogin(const std::string& path, std::map<std::wstring, std::wstring>& titles) {
    titles.clear();
    TiXmlDocument doc;
    bool loaded = false;
    for (const TiXmlElement* e = FirstEntry(nqx::text::AnsiToWide(path), doc, loaded); e;
         e = e->NextSiblingElement()) {
        titles.emplace(WideAttribute(*e, "name"), WideAttribute(*e, "title"));
    }
    return loaded;
}
