// Registrable domains from the Public Suffix List (libpsl with its built-in list): "bank.com.cn"
// for "www.bank.com.cn", "alice.github.io" for "www.alice.github.io".
#pragma once

#include <string>
#include <string_view>

namespace nqx::weburl {

// The registrable domain of a host name as OriginOf gives it (lower case ASCII). Empty when the
// name is itself a public suffix ("com.cn", "github.io", an unknown single label) or is empty.
std::wstring RegistrableDomain(std::wstring_view host);

}  // namespace nqx::weburl
