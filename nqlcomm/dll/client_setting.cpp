/*
 * Fills the client settings record with its defaults and overlays a JSON document on it. Two
 * tables, one for wide text members and one for 32-bit number and colour members, pair each JSON
 * key with its member's byte offset, and both functions walk the same rows. The tab images and the
 * cloud server address are handled outside the tables. Parsing works on a copy that is written
 * back only when every known key present has passed.
 */
#include "client_setting.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace nqlcomm {
namespace {

using Json = nlohmann::json;

// Copies at most N - 1 characters and always terminates, so an overlong source is cut short rather
// than overrunning dst.
template <size_t N>
void CopyText(wchar_t (&dst)[N], std::wstring_view src) {
    const size_t n = std::min(src.size(), N - 1);
    std::wmemcpy(dst, src.data(), n);
    dst[n] = L'\0';
}

// Packs the bytes in COLORREF order, red lowest: Rgb(0, 102, 204) is 0xCC6600.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16;
}

struct TextField {
    const char* key;
    size_t offset;
    size_t capacity;  // characters, terminator included
    const wchar_t* fallback;
};

struct NumberField {
    const char* key;
    size_t offset;
    bool colour;  // "#RRGGBB" text or a COLORREF number
    uint32_t fallback;
};

#define TEXT_FIELD(key, member, fallback) \
    { key, offsetof(tagCLIENTSETTING, member), sizeof(tagCLIENTSETTING::member) / sizeof(wchar_t), fallback }

const TextField kTextFields[] = {
    TEXT_FIELD("layeredSkinImage", layeredSkinImage, L"RES\\main_layered.png"),
    TEXT_FIELD("backgroundImage", backgroundImage, L"RES\\main_background.png"),
    TEXT_FIELD("cloudIndicatorImage", cloudIndicatorImage, L"RES\\cloud_indicator.png"),
};

const wchar_t* const kTabImageDefaults[5] = {L"RES\\tab_home.png", L"RES\\tab_data.png",
                                             L"RES\\tab_firmware.png", L"RES\\tab_backup.png",
                                             L"RES\\tab_quicklogin.png"};

#define NUMBER_FIELD(key, member, colour, fallback) \
    { key, offsetof(tagCLIENTSETTING, member), colour, fallback }

const NumberField kNumberFields[] = {
    NUMBER_FIELD("pageOriginX", pageOriginX, false, 0),
    NUMBER_FIELD("pageOriginY", pageOriginY, false, 0),
    NUMBER_FIELD("titleFontSize", titleFontSize, false, 10),
    NUMBER_FIELD("titleTextColor", titleTextColor, true, Rgb(255, 255, 255)),
    NUMBER_FIELD("listFontSize", listFontSize, false, 9),
    NUMBER_FIELD("textColor", textColor, true, Rgb(51, 51, 51)),
    NUMBER_FIELD("backgroundColor", backgroundColor, true, Rgb(255, 255, 255)),
    NUMBER_FIELD("extraColor", extraColor, true, Rgb(153, 153, 153)),
    NUMBER_FIELD("dialogTitleFontSize", dialogTitleFontSize, false, 12),
    NUMBER_FIELD("dialogTitleColor", dialogTitleColor, true, Rgb(51, 51, 51)),
    NUMBER_FIELD("secondaryFontSize", secondaryFontSize, false, 9),
    NUMBER_FIELD("secondaryColor", secondaryColor, true, Rgb(102, 102, 102)),
    NUMBER_FIELD("bodyFontSize", bodyFontSize, false, 10),
    NUMBER_FIELD("bodyColor", bodyColor, true, Rgb(51, 51, 51)),
    NUMBER_FIELD("listItemFontSize", listItemFontSize, false, 9),
    NUMBER_FIELD("listTextColor", listTextColor, true, Rgb(51, 51, 51)),
    NUMBER_FIELD("listSelectedBackColor", listSelectedBackColor, true, Rgb(204, 232, 255)),
    NUMBER_FIELD("listHotTextColor", listHotTextColor, true, Rgb(0, 102, 204)),
    NUMBER_FIELD("apduLog", apduLog, false, 0),
};

constexpr const char kDefaultCloudServer[] = "http://127.0.0.1:8480";

// Both helpers address members by byte offset from the tables. StoreNumber writes exactly four
// bytes through memcpy, whatever the member's declared type.
wchar_t* TextAt(tagCLIENTSETTING* s, size_t offset) {
    return reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(s) + offset);
}
void StoreNumber(tagCLIENTSETTING* s, size_t offset, uint32_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(s) + offset, &value, sizeof value);
}

// An unsigned JSON number up to 0xFFFFFF is taken as a COLORREF unchanged. A "#RRGGBB" string is
// read as hex and reordered, so "#336699" gives red 0x33, green 0x66 and blue 0x99, and stores
// 0x996633.
bool ParseColour(const Json& v, uint32_t* out) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFF) {
        *out = uint32_t(v.get<uint64_t>());
        return true;
    }
    if (!v.is_string()) return false;
    const std::string& t = v.get_ref<const std::string&>();
    if (t.size() != 7 || t[0] != '#') return false;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = t[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        rgb = rgb << 4 | uint32_t(d);
    }
    *out = Rgb(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return true;
}

bool ParseNumber(const Json& v, bool colour, uint32_t* out) {
    if (colour) return ParseColour(v, out);
    if (v.is_boolean()) {
        *out = v.get<bool>() ? 1 : 0;
        return true;
    }
    if (!v.is_number_integer()) return false;
    const int64_t n = v.get<int64_t>();
    // Any integer in int32 range is kept as its two's-complement bit pattern, so -1 stores
    // 0xFFFFFFFF. Integers outside that range are refused, and so is any value that is not an
    // integer.
    if (n < INT32_MIN || n > INT32_MAX) return false;
    *out = uint32_t(int32_t(n));
    return true;
}

bool ParseText(const Json& v, size_t capacity, std::wstring* out) {
    if (!v.is_string()) return false;
    const std::string& utf8 = v.get_ref<const std::string&>();
    const std::optional<std::wstring> wide = nqx::text::Utf8ToWideStrict(utf8);
    if (!wide) return false;
    *out = *wide;
    // The converted text must leave room for the terminator: a capacity of N takes at most N - 1
    // characters. Invalid UTF-8 has already been refused rather than replaced.
    return out->size() < capacity;
}

}  // namespace

void ApplyDefaultSetting(tagCLIENTSETTING* s) {
    // Zeroing first leaves every member not named below at 0 and pads each text with terminators.
    std::memset(s, 0, sizeof *s);
    for (const TextField& f : kTextFields) {
        const size_t n = std::wcslen(f.fallback);
        // Copies the fallback with its terminator. Each fallback must fit its member, since
        // nothing here cuts it short.
        std::wmemcpy(TextAt(s, f.offset), f.fallback, n + 1);
    }
    for (size_t i = 0; i < 5; ++i) CopyText(s->tabImages[i], kTabImageDefaults[i]);
    std::memcpy(s->cloudServer, kDefaultCloudServer, sizeof kDefaultCloudServer);
    for (const NumberField& f : kNumberFields) StoreNumber(s, f.offset, f.fallback);
}

bool ApplySettingJson(std::string_view json, tagCLIENTSETTING* setting, std::wstring* problem) {
    // With exceptions off, malformed JSON comes back as a discarded value instead of throwing. An
    // array or scalar at the top level is refused as well.
    const Json doc = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        *problem = L"not a JSON object";
        return false;
    }
    // Build on a copy so that a bad value leaves the caller's record as it was.
    tagCLIENTSETTING s = *setting;
    std::wstring text;
    // Keys are checked in table order and the first bad one ends the call, so problem names that
    // key. Keys that appear in no table are ignored.
    for (const TextField& f : kTextFields) {
        const auto it = doc.find(f.key);
        if (it == doc.end()) continue;
        if (!ParseText(*it, f.capacity, &text)) {
            *problem = nqx::text::Utf8ToWide(f.key);
            return false;
        }
        std::wmemcpy(TextAt(&s, f.offset), text.c_str(), text.size() + 1);
    }
    if (const auto it = doc.find("tabImages"); it != doc.end()) {
        // tabImages must be an array of exactly five strings. Each one is checked the same way as
        // the text fields before it is copied.
        if (!it->is_array() || it->size() != 5) {
            *problem = L"tabImages";
            return false;
        }
        for (size_t i = 0; i < 5; ++i) {
            if (!ParseText((*it)[i], 262, &text)) {
                *problem = L"tabImages";
                return false;
            }
            CopyText(s.tabImages[i], text);
        }
    }
    if (const auto it = doc.find("cloudServer"); it != doc.end()) {
        // The address must be shorter than the buffer, which leaves at least one zero byte as the
        // terminator.
        if (!it->is_string() || it->get_ref<const std::string&>().size() >= sizeof s.cloudServer) {
            *problem = L"cloudServer";
            return false;
        }
        const std::string& server = it->get_ref<const std::string&>();
        for (char c : server) {
            // Only visible ASCII is allowed: a blank, a control byte or any byte of a multi-byte
            // UTF-8 sequence is refused.
            if (uint8_t(c) < 0x21 || uint8_t(c) > 0x7E) {
                *problem = L"cloudServer";
                return false;
            }
        }
        // Clearing the whole buffer first removes the tail of a longer earlier address.
        std::memset(s.cloudServer, 0, sizeof s.cloudServer);
        std::memcpy(s.cloudServer, server.data(), server.size());
    }
    for (const NumberField& f : kNumberFields) {
        const auto it = doc.find(f.key);
        if (it == doc.end()) continue;
        uint32_t value = 0;
        if (!ParseNumber(*it, f.colour, &value)) {
            *problem = nqx::text::Utf8ToWide(f.key);
            return false;
        }
        StoreNumber(&s, f.offset, value);
    }
    *setting = s;
    return true;
}

}  // namespace nqlcomm
