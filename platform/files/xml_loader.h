// TinyXML documents loaded within limits. TinyXML parses nested elements by recursion, so a file
// with deep enough nesting would overflow the stack; the size and the nesting depth are checked
// on the raw text before TinyXML sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tinyxml.h>

namespace nqx::files {

struct XmlLimits {
    size_t maxBytes = 16u << 20;
    size_t maxDepth = 128;
};

enum class XmlLoad {
    kLoaded,
    kMissing,  // the file does not exist
    kRefused,  // larger or nested deeper than the limits allow
    kFailed,   // it exists but cannot be read or is not well-formed XML
};

// Reads the file by wide path and parses it as TinyXML's own LoadFile would (line ends made "\n").
XmlLoad LoadXmlFile(const std::wstring& path, TiXmlDocument& doc,
                    TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING, const XmlLimits& limits = {});
// Parses text held in memory under the same limits.
XmlLoad ParseXmlText(std::string_view text, TiXmlDocument& doc,
                     TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING, const XmlLimits& limits = {});

// Whether the element nesting of `text` stays within maxDepth, read the way TinyXML reads tags
// (comments, CDATA, declarations and quoted attribute values do not nest). A start tag that cannot
// be read that way (TinyXML would reject it too) is refused rather than guessed at.
bool XmlNestingWithin(std::string_view text, size_t maxDepth);

}  // namespace nqx::files
