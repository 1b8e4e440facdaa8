#include "public_suffix.h"

#include <libpsl.h>

#include <algorithm>

namespace nqx::weburl {

std::wstring RegistrableDomain(std::wstring_view host) {
    // The list is looked up in lower case ASCII: anything else is no name OriginOf gives.
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](wchar_t c) {
            return c > L' ' && c < 0x7f && !(c >= L'A' && c <= L'Z');
        }))
        return {};
    const std::string ascii(host.begin(), host.end());
    const char* domain = psl_registrable_domain(psl_builtin(), ascii.c_str());
    return domain ? std::wstring(domain, ascii.c_str() + ascii.size()) : std::wstring();
}

}  // namespace nqx::weburl
