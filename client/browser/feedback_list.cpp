// The feedback list: the sites the user reported, oldest first.
#include <cstring>

#include "files/file_io.h"
#include "site_store.h"
#include "store_xml.h"
#include "text/utf8.h"
#include "prefstore/xml_file.h"

namespace {

using nqx::files::XmlLoad;

constexpr wchar_t kFeedbackFile[] = L"NQL_UserFeedback.xml";
// A report is one URL the window limits to 128 characters; nothing longer is recorded.
constexpr size_t kLongestValue = 2048;

// Cut to the field without splitting a UTF-8 character; the field stays NUL-terminated.
template <size_t N>
void CopyField(char (&field)[N], const std::string& value) {
    const std::string_view fit = nqx::text::Utf8PrefixWithin(value, N - 1);
    std::memcpy(field, fit.data(), fit.size());
}

}  // namespace

void CSiteStore::GetFeedbackList(std::vector<tagFEEDBACK_SITE>& out) {
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring folder = DataFolder();
    if (folder.empty()) return;
    TiXmlDocument doc;
    if (nqx::site::LoadStoreXml(nqx::files::JoinPath(folder, kFeedbackFile), doc) != XmlLoad::kLoaded) return;
    const TiXmlElement* root = doc.RootElement();
    if (!root) return;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        tagFEEDBACK_SITE site{};
        CopyField(site.url, nqx::prefstore::TextAttribute(*e, "url"));
        CopyField(site.name, nqx::prefstore::TextAttribute(*e, "name"));
        CopyField(site.date, nqx::prefstore::TextAttribute(*e, "date"));
        out.push_back(site);
    }
}

bool CSiteStore::AddFeedback(const char* url, const char* name, const char* date) {
    if (!url || !name || !date) return false;
    if (std::strlen(url) > kLongestValue || std::strlen(name) > kLongestValue ||
        std::strlen(date) > kLongestValue)
        return false;
    std::lock_guard<StoreLock> hold(lock_);
    const std::wstring folder = DataFolder();
    if (folder.empty()) return false;
    const std::wstring path = nqx::files::JoinPath(folder, kFeedbackFile);
    TiXmlDocument doc;
    switch (nqx::site::LoadStoreXml(path, doc)) {
        case XmlLoad::kLoaded:
            break;
        case XmlLoad::kMissing:
            doc.InsertEndChild(TiXmlElement("FeedbackList"));
            break;
        case XmlLoad::kRefused:
        case XmlLoad::kFailed:
            return false;  // the reports in it stay; this one is not recorded
    }
    TiXmlElement* root = doc.RootElement();
    if (!root) return false;
    TiXmlElement site("WebSite");
    site.SetAttribute("url", url);
    site.SetAttribute("name", name);
    site.SetAttribute("date", date);
    root->InsertEndChild(site);
    return nqx::site::SaveStoreXml(path, doc);
}
