// Replacing the recommended-site list with a downloaded one. The list decides on which pages the
// side panel offers the user's credentials and gives saved sites their new addresses, so a
// download is taken only when it is whole, is the version the cloud announced and names web
// addresses alone; it then replaces the old file in one step under the store's lock, so that no
// reader ever sees a half-written list.
#include <string_view>

#include "files/file_io.h"
#include "site_store.h"
#include "store_xml.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// http or https, a host right after the scheme, visible ASCII without quotes or backslashes.
bool IsWebUrl(const char* value) {
    if (!value) return false;
    const std::string_view url(value);
    size_t rest = 0;
    if (StartsWithNoCase(url, "http://")) {
        rest = 7;
    } else if (StartsWithNoCase(url, "https://")) {
        rest = 8;
    } else {
        return false;
    }
    if (url.size() <= rest || url.size() > 2048) return false;
    if (std::string_view("/@?#\\").find(url[rest]) != std::string_view::npos) return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

// The root's version written as plain decimal digits (no sign, blanks or trailing text).
bool VersionIs(const TiXmlElement& root, int announced) {
    const char* text = root.Attribute("version");
    if (!text || !*text || announced <= 0) return false;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF) return false;
    }
    return value == announced;
}

bool IsValidList(const TiXmlDocument& doc, int announced) {
    const TiXmlElement* root = doc.RootElement();
    if (!root || !VersionIs(*root, announced)) return false;
    for (const TiXmlElement* g = root->FirstChildElement(); g; g = g->NextSiblingElement()) {
        for (const TiXmlElement* s = g->FirstChildElement(); s; s = s->NextSiblingElement()) {
            if (!IsWebUrl(s->Attribute("url"))) return false;
        }
    }
    return true;
}

}  // namespace

bool CSiteStore::ReplaceRecommendList(const std::string& path, const std::wstring& downloaded,
                                      int announcedVersion) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring target = AppFilePath(path);
    if (target.empty()) return false;
    const auto bytes = nqx::files::ReadFileBounded(downloaded, nqx::site::kStoreXmlLimits.maxBytes);
    if (!bytes) return false;
    // The bytes checked are the bytes written: nothing can change the file in between.
    TiXmlDocument doc;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (nqx::files::ParseXmlText(text, doc, TIXML_DEFAULT_ENCODING, nqx::site::kStoreXmlLimits) !=
        nqx::files::XmlLoad::kLoaded)
        return false;
    if (!IsValidList(doc, announcedVersion)) return false;
    return nqx::files::ReplaceFileAtomically(target, *bytes) == nqx::files::WriteStatus::kOk;
}
