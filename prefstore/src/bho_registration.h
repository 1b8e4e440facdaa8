// Registration of a browser helper object in both registry views: its class with in-process
// server, type library and version, and its entry under "Browser Helper Objects".
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace nqx::prefstore {

struct BhoIdentity {
    std::wstring clsid;    // "{...}"
    std::wstring typeLib;  // "{...}"
    std::wstring version;  // "1.0"
};

// One registry view and the helper object's library built for it.
struct BhoView {
    REGSAM viewFlag;  // KEY_WOW64_64KEY or KEY_WOW64_32KEY
    std::wstring libraryPath;
};

// The views that exist on this system: the 64-bit one (library "res\BHO\x64\ATLWithMFC.dll") on
// 64-bit Windows only, and the 32-bit one (library "res\BHO\x86\ATLWithMFC.dll").
std::vector<BhoView> BhoViewsOfThisSystem();

// True when every view holds exactly what WriteBhoRegistration writes. Opens keys for reading only.
bool IsBhoRegistered(const BhoIdentity& id, const std::vector<BhoView>& views);

// Writes every view; stops at the first key that cannot be created (false). Writes nothing when a
// view has no library path.
bool WriteBhoRegistration(const BhoIdentity& id, const std::vector<BhoView>& views);

}  // namespace nqx::prefstore
