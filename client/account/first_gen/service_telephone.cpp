/*
 * Reads the service number from the settings JSON and returns empty on any failure, so the notice
 * then shows no number.
 */
#include "service_telephone.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "PrefstoreAPI.h"
#include "files/file_io.h"
#include "text/code_page.h"

namespace first_gen {

namespace {

constexpr size_t kMaxSettingFile = 1 << 20;
constexpr size_t kMaxNumber = 40;

}  // namespace

std::wstring ServiceTelephoneFromSettingFile(const std::wstring& path) {
    const auto data = nqx::files::ReadFileBounded(path, kMaxSettingFile);
    if (!data) return {};
    // With exceptions off, a malformed file parses to a discarded value, which fails the object
    // check below.
    const auto doc = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!doc.is_object()) return {};
    const auto it = doc.find("serviceTelephone");
    if (it == doc.end() || !it->is_string()) return {};
    std::wstring number = nqx::text::CodePageToWide(it->get<std::string>(), CP_UTF8);
    // It ends a line of a static text: one short line of printable characters.
    if (number.size() > kMaxNumber ||
        std::any_of(number.begin(), number.end(), [](wchar_t c) { return c < 0x20; }))
        return {};
    return number;
}

std::wstring ServiceTelephone() {
    return ServiceTelephoneFromSettingFile(PrefstoreAPI::res_path(L"res\\setting.json"));
}

}  // namespace first_gen
