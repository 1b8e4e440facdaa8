#include "cloud/server_address.h"

#include <algorithm>
#include <cctype>

namespace nqlcomm::cloud {
namespace {

constexpr size_t kMaxAddress = 2048;

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Accepts letters, digits, dots and hyphens, up to 253 characters. It refuses a leading dot or
// hyphen, a trailing dot and any empty label ("a..b"), so a dotted IPv4 address passes as a name.
bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' || host.back() == '.')
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }) &&
           host.find("..") == std::string_view::npos;
}

}  // namespace

std::optional<ServerAddress> ParseServerAddress(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddress) return std::nullopt;
    if (std::any_of(text.begin(), text.end(),
                    [](unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '\\'; }))
        return std::nullopt;
    ServerAddress a;
    const std::string lower = Lower(text.substr(0, 8));
    if (lower.starts_with("https://")) {
        a.secure = true;
        text.remove_prefix(8);
    } else if (lower.starts_with("http://")) {
        text.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    const size_t slash = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // no query or fragment on the host
    if (rest.find('#') != std::string_view::npos) return std::nullopt;
    a.port = a.secure ? 443 : 80;
    if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        // The digits are checked to be 1 to 5 decimal characters, so stoul cannot throw; 99999
        // then fails the range check, and 0 is refused.
        const unsigned long port = std::stoul(std::string(digits));
        if (port == 0 || port > 65535) return std::nullopt;
        a.port = uint16_t(port);
        authority = authority.substr(0, colon);
    }
    a.host = Lower(authority);
    if (!IsHostName(a.host)) return std::nullopt;
    if (!a.secure && a.host != "127.0.0.1" && a.host != "localhost") return std::nullopt;
    a.path = rest.empty() ? "/" : std::string(rest);
    return a;
}

}  // namespace nqlcomm::cloud
