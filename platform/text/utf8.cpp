#include "text/utf8.h"

#include <cstdint>

namespace nqx::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at utf8[*pos]; advances *pos past it (or past one bad byte, returning
// kInvalid).
constexpr char32_t kInvalid = 0xFFFFFFFF;

char32_t DecodeOne(std::string_view utf8, size_t* pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(utf8[i]); };
    const uint8_t lead = byte(*pos);
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++*pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        ++*pos;
        return kInvalid;
    }
    if (utf8.size() - *pos < length) {
        ++*pos;
        return kInvalid;
    }
    for (size_t i = 1; i < length; ++i) {
        const uint8_t next = byte(*pos + i);
        if ((next & 0xC0) != 0x80) {
            ++*pos;
            return kInvalid;
        }
        cp = cp << 6 | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++*pos;
        return kInvalid;
    }
    *pos += length;
    return cp;
}

void AppendWide(std::wstring* out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out->push_back(static_cast<wchar_t>(cp));
}

void AppendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads one character of wide text at wide[*pos], joining surrogate pairs.
char32_t NextWide(std::wstring_view wide, size_t* pos) {
    char32_t cp = static_cast<char32_t>(wide[(*pos)++]);
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0xD800 && cp <= 0xDBFF && *pos < wide.size()) {
            const char32_t low = static_cast<char32_t>(wide[*pos]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++*pos;
                return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kReplacement;
    return cp;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = DecodeOne(utf8, &pos);
        AppendWide(&out, cp == kInvalid ? kReplacement : cp);
    }
    return out;
}

std::optional<std::wstring> Utf8ToWideStrict(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = DecodeOne(utf8, &pos);
        if (cp == kInvalid) return std::nullopt;
        AppendWide(&out, cp);
    }
    return out;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() * 3);
    for (size_t pos = 0; pos < wide.size();) AppendUtf8(&out, NextWide(wide, &pos));
    return out;
}

std::string_view Utf8PrefixWithin(std::string_view utf8, size_t maxBytes) {
    if (utf8.size() <= maxBytes) return utf8;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that crosses the limit.
    while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

}  // namespace nqx::text
