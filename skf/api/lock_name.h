// The name of a token's machine-wide lock, from the identity in its device information.
#pragma once

#include <string>

#include "skf_interface.h"

namespace nqx::skf {

inline constexpr size_t kObjectNameMax = 259;

// Label, issuer, serial number and manufacturer, each up to its first NUL, joined. The texts come
// from the token: every byte outside printable ASCII, '\' (a namespace such as "Global\") and '%'
// is written as %XX, so no token text can pick the object's namespace and distinct identities give
// distinct names.
std::wstring LockName(const DEVINFO& info);

}  // namespace nqx::skf
