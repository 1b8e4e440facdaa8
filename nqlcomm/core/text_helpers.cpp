/*
 * Orders firmware versions part by part, and spaces serial numbers into groups of four.
 */
#include "text_helpers.h"

#include <algorithm>

namespace nqlcomm {
namespace {

struct VersionPart {
    uint64_t number = 0;
    std::wstring_view suffix;
};

// Splits off the next dot-separated part; a number too large saturates rather than wraps.
VersionPart NextPart(std::wstring_view* rest) {
    // Each call consumes one part and its dot. The leading digits give the number and the rest is
    // the suffix, so "027" gives 27 with no suffix and "2a" gives 2 with suffix "a".
    const size_t dot = rest->find(L'.');
    std::wstring_view part = rest->substr(0, dot);
    *rest = dot == std::wstring_view::npos ? std::wstring_view() : rest->substr(dot + 1);
    VersionPart out;
    size_t i = 0;
    for (; i < part.size() && part[i] >= L'0' && part[i] <= L'9'; ++i) {
        const uint64_t digit = uint64_t(part[i] - L'0');
        // Saturates at UINT64_MAX instead of wrapping, so an overlong part still sorts above any
        // smaller one.
        out.number = out.number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : out.number * 10 + digit;
    }
    out.suffix = part.substr(i);
    return out;
}

}  // namespace

int CompareFirmwareVersions(std::wstring_view a, std::wstring_view b) {
    // An exhausted side keeps yielding 0 with an empty suffix, so "1.2" compares equal to "1.2.0".
    while (!a.empty() || !b.empty()) {
        const VersionPart pa = NextPart(&a);
        const VersionPart pb = NextPart(&b);
        if (pa.number != pb.number) return pa.number < pb.number ? -1 : 1;
        const int suffix = pa.suffix.compare(pb.suffix);
        if (suffix != 0) return suffix < 0 ? -1 : 1;
    }
    return 0;
}

std::wstring FormatSerialGroups(std::wstring_view serial) {
    std::wstring out;
    out.reserve(serial.size() + serial.size() / 4);
    for (size_t i = 0; i < serial.size(); ++i) {
        if (i != 0 && i % 4 == 0) out.push_back(L' ');
        out.push_back(serial[i]);
    }
    return out;
}

}  // namespace nqlcomm
