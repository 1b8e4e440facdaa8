#include "files/xml_loader.h"

#include <cstdint>

#include "files/file_io.h"

namespace nqx::files {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// TinyXML starts an element name with a letter (any byte of 128 or more counts as one) or "_".
bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 128;
}
bool IsNameEnd(char c) {
    return IsSpace(c) || c == '/' || c == '>' || c == '=';
}

// Reads a start tag from just after its name. Returns false for a tag TinyXML would reject too
// (or one that never ends); sets *closed for "<name .../>".
bool SkipStartTag(std::string_view text, size_t* pos, bool* closed) {
    size_t i = *pos;
    const auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
    for (;;) {
        while (IsSpace(at(i))) ++i;
        const char c = at(i);
        if (c == '\0') return false;
        if (c == '>') {
            *closed = false;
            break;
        }
        if (c == '/') {
            if (at(i + 1) != '>') return false;
            *closed = true;
            ++i;
            break;
        }
        // An attribute: name, "=", then a quoted or an unquoted value.
        const size_t nameStart = i;
        while (i < text.size() && !IsNameEnd(text[i])) ++i;
        if (i == nameStart) return false;
        while (IsSpace(at(i))) ++i;
        if (at(i) != '=') return false;
        ++i;
        while (IsSpace(at(i))) ++i;
        const char quote = at(i);
        if (quote == '"' || quote == '\'') {
            const size_t end = text.find(quote, i + 1);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else {
            while (i < text.size() && !IsSpace(text[i]) && text[i] != '/' && text[i] != '>') {
                if (text[i] == '"' || text[i] == '\'') return false;
                ++i;
            }
        }
    }
    *pos = i + 1;
    return true;
}

// Skips past `terminator` from `from`; false when it never comes.
bool SkipPast(std::string_view text, size_t from, std::string_view terminator, size_t* pos) {
    const size_t end = text.find(terminator, from);
    if (end == std::string_view::npos) return false;
    *pos = end + terminator.size();
    return true;
}

std::string NormalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

bool XmlNestingWithin(std::string_view text, size_t maxDepth) {
    size_t depth = 0;
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos) return true;
        const std::string_view rest = text.substr(open);
        bool ok = true;
        if (rest.starts_with("<!--")) {
            ok = SkipPast(text, open + 4, "-->", &pos);
        } else if (rest.starts_with("<![CDATA[")) {
            ok = SkipPast(text, open + 9, "]]>", &pos);
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            ok = SkipPast(text, open + 2, ">", &pos);
        } else if (rest.size() > 1 && IsNameStart(rest[1])) {
            size_t i = open + 1;
            while (i < text.size() && !IsNameEnd(text[i])) ++i;
            bool closed = false;
            // A tag that cannot be read is refused rather than guessed at.
            if (!SkipStartTag(text, &i, &closed)) return false;
            pos = i;
            if (!closed && ++depth > maxDepth) return false;
        } else {
            // Declarations, DOCTYPE and anything else TinyXML keeps as an unknown node: up to ">".
            ok = SkipPast(text, open + 1, ">", &pos);
        }
        // A construct that never ends leaves nothing after it for TinyXML to nest.
        if (!ok) return true;
    }
}

XmlLoad ParseXmlText(std::string_view text, TiXmlDocument& doc, TiXmlEncoding encoding,
                     const XmlLimits& limits) {
    doc.Clear();
    doc.ClearError();
    if (text.size() > limits.maxBytes || !XmlNestingWithin(text, limits.maxDepth)) return XmlLoad::kRefused;
    const std::string owned(text);  // TinyXML reads up to a NUL
    doc.Parse(owned.c_str(), nullptr, encoding);
    return doc.Error() ? XmlLoad::kFailed : XmlLoad::kLoaded;
}

XmlLoad LoadXmlFile(const std::wstring& path, TiXmlDocument& doc, TiXmlEncoding encoding,
                    const XmlLimits& limits) {
    doc.Clear();
    doc.ClearError();
    if (path.empty()) return XmlLoad::kFailed;
    std::vector<uint8_t> bytes;
    const size_t probe = limits.maxBytes == SIZE_MAX ? SIZE_MAX : limits.maxBytes + 1;
    switch (ReadWholeFile(path, &bytes, probe)) {
        case ReadStatus::kMissing:
            return XmlLoad::kMissing;
        case ReadStatus::kFailed:
            return XmlLoad::kFailed;
        case ReadStatus::kOk:
            break;
    }
    if (bytes.size() > limits.maxBytes) return XmlLoad::kRefused;
    const std::string text =
        NormalizeLineEnds(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return ParseXmlText(text, doc, encoding, limits);
}

}  // namespace nqx::files
