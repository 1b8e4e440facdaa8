// Field keys become attribute names of a Property element. Spaces are not allowed there, so each
// one is written as "0000"; a key that itself holds "0000" therefore reads back with a space.
#include "prefstore/account_xml.h"

namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

namespace nqx::prefstore {

std::string EscapeXmlKey(std::string key) {
    return ReplaceAll(std::move(key), " ", "0000");
}

std::string UnescapeXmlKey(std::string name) {
    return ReplaceAll(std::move(name), "0000", " ");
}

bool IsXmlName(std::string_view name) {
    auto letter = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 127;
    };
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || !(letter(name[0]) || name[0] == '_')) return false;
    for (unsigned char c : name) {
        if (!(letter(c) || digit(c) || c == '_' || c == '-' || c == '.' || c == ':')) return false;
    }
    return true;
}

}  // namespace nqx::prefstore
