/*
 * Reads the maker's home page from the settings file's "makerHomePage" and accepts it only as an
 * http or https address of visible ASCII. It falls back to kDefaultMakerHomePage when the file is
 * missing, the JSON fails to parse, the value has the wrong type or the text is rejected.
 */
#include "maker_pages.h"

#include <nlohmann/json.hpp>

#include "PrefstoreAPI.h"
#include "files/file_io.h"

namespace {

constexpr size_t kMaxSettingFile = 1 << 20;
constexpr size_t kMaxAddress = 2048;

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const wchar_t c = text[i];
        if ((c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebPageAddress(std::wstring_view address) {
    if (address.size() > kMaxAddress) return false;
    for (const wchar_t c : address)
        if (c < 0x21 || c > 0x7E || c == L'"') return false;
    std::wstring_view rest;
    if (StartsWithNoCase(address, L"https://")) {
        rest = address.substr(8);
    } else if (StartsWithNoCase(address, L"http://")) {
        rest = address.substr(7);
    } else {
        return false;
    }
    // A host must follow.
    return !rest.empty() && rest.front() != L'/' && rest.front() != L'\\';
}

std::wstring MakerHomePageFromSettingFile(const std::wstring& path) {
    const auto data = nqx::files::ReadFileBounded(path, kMaxSettingFile);
    if (!data) return kDefaultMakerHomePage;
    // With exceptions turned off, a parse error yields a discarded value; that value is not an
    // object, so the default is returned.
    const auto doc = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!doc.is_object()) return kDefaultMakerHomePage;
    const auto it = doc.find("makerHomePage");
    if (it == doc.end() || !it->is_string()) return kDefaultMakerHomePage;
    // ASCII only, so that the wide form is a plain copy of the bytes.
    const std::string& text = it->get_ref<const std::string&>();
    std::wstring address;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7E) return kDefaultMakerHomePage;
        address.push_back(static_cast<wchar_t>(c));
    }
    return IsWebPageAddress(address) ? address : std::wstring(kDefaultMakerHomePage);
}

std::wstring MakerHomePage() {
    return MakerHomePageFromSettingFile(PrefstoreAPI::res_path(L"res\\setting.json"));
}
