#include "recommended_list.h"

#include <algorithm>
#include <charconv>

namespace nqx::vcloud {
namespace {

constexpr std::string_view kRoot = "SysRecommend";
constexpr std::string_view kSpace = " \t\r\n";
constexpr int64_t kMaxVersion = 0x7FFFFFFF;

bool IsSpace(char c) {
    return kSpace.find(c) != std::string_view::npos;
}

// Where the root element's start tag begins ('<'), past the declaration, comments and a doctype.
size_t RootTagStart(std::string_view xml) {
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        std::string_view close;
        if (rest.starts_with("<?"))
            close = "?>";
        else if (rest.starts_with("<!--"))
            close = "-->";
        else if (rest.starts_with("<!"))
            close = ">";
        else
            return at;
        const size_t end = xml.find(close, at + 2);
        if (end == std::string_view::npos) return std::string_view::npos;
        at = end + close.size();
    }
    return at;
}

}  // namespace

std::optional<PublishedList> RaiseListVersion(std::string_view shipped, int64_t atLeast) {
    const size_t tag = RootTagStart(shipped);
    if (tag == std::string_view::npos || shipped.substr(tag + 1, kRoot.size()) != kRoot) return std::nullopt;
    size_t at = tag + 1 + kRoot.size();
    if (at >= shipped.size() || !(IsSpace(shipped[at]) || shipped[at] == '>' || shipped[at] == '/'))
        return std::nullopt;
    const size_t nameEnd = at;
    // The attributes up to the tag's end: name = "value" or 'value'; a '>' inside a value is text.
    size_t valueBegin = 0, valueEnd = 0;
    int64_t version = 0;
    for (;;) {
        while (at < shipped.size() && IsSpace(shipped[at])) ++at;
        if (at >= shipped.size()) return std::nullopt;
        if (shipped[at] == '>' || shipped[at] == '/') break;
        const size_t name = at;
        while (at < shipped.size() && !IsSpace(shipped[at]) && shipped[at] != '=' && shipped[at] != '>') ++at;
        const std::string_view attribute = shipped.substr(name, at - name);
        while (at < shipped.size() && IsSpace(shipped[at])) ++at;
        if (at >= shipped.size() || shipped[at] != '=') return std::nullopt;
        ++at;
        while (at < shipped.size() && IsSpace(shipped[at])) ++at;
        if (at >= shipped.size() || (shipped[at] != '"' && shipped[at] != '\'')) return std::nullopt;
        const size_t close = shipped.find(shipped[at], at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (attribute == "version") {
            valueBegin = at + 1, valueEnd = close;
            const std::string_view digits = shipped.substr(valueBegin, valueEnd - valueBegin);
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
            // The protocol carries versions up to 2^31 - 1, and this one must be raised.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
                version < 0 || version >= kMaxVersion)
                return std::nullopt;
        }
        at = close + 1;
    }
    PublishedList list;
    list.version = std::max(atLeast, version + 1);
    const std::string number = std::to_string(list.version);
    list.xml = std::string(shipped);
    if (valueEnd > valueBegin)
        list.xml.replace(valueBegin, valueEnd - valueBegin, number);
    else
        list.xml.insert(nameEnd, " version=\"" + number + "\"");
    return list;
}

}  // namespace nqx::vcloud
