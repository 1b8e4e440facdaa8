#include "lock_name.h"

#include <cstring>

namespace nqx::skf {
namespace {

void Append(std::wstring* out, const char* field, size_t width) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const size_t n = strnlen(field, width);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c > 0x7E || c == '\\' || c == '%') {
            out->push_back(L'%');
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
        } else {
            out->push_back(wchar_t(c));
        }
    }
}

}  // namespace

std::wstring LockName(const DEVINFO& info) {
    std::wstring name;
    Append(&name, info.Label, sizeof info.Label);
    Append(&name, info.Issuer, sizeof info.Issuer);
    Append(&name, info.SerialNumber, sizeof info.SerialNumber);
    Append(&name, info.Manufacturer, sizeof info.Manufacturer);
    // Object names stop at MAX_PATH; only escaped texts get that long, and two such tokens then
    // share a lock rather than fail to lock.
    if (name.size() > kObjectNameMax) name.resize(kObjectNameMax);
    return name;
}

}  // namespace nqx::skf
