/*
 * Checks and writes a browser helper object's registration in each given registry view. For one
 * view, ViewIsRegistered and WriteView go through the same keys: the class key; its InprocServer32
 * with library path and threading model; Programmable, TypeLib and Version; and the helper-object
 * entry with NoExplorer set to 1. The check needs every view to match exactly. Writing first
 * refuses when any view lacks a library path, then writes view by view and stops at the first key
 * it cannot create.
 */
#include <windows.h>

#include "prefstore.h"
#include "bho_registration.h"
#include "win/handles.h"

namespace nqx::prefstore {

namespace {

// Ends in a backslash so the class id can be appended directly.
constexpr wchar_t kBhoKeyPrefix[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
// The display name of the class and of its helper-object entry; the check expects what is written.
constexpr wchar_t kBhoName[] = L"NQL";
constexpr wchar_t kApartment[] = L"Apartment";
// Written as the default value of Programmable. The check only requires that key to exist and
// never compares this text.
constexpr wchar_t kProgrammableText[] = L"(数值未设置)";

// Returns an empty key when the key is missing or cannot be opened, which callers test with !key.
win::UniqueKey OpenForReading(HKEY root, const std::wstring& path, REGSAM view) {
    win::UniqueKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

win::UniqueKey Create(HKEY root, const std::wstring& path, REGSAM view) {
    win::UniqueKey key;
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | view, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS) {
        key.reset();
    }
    return key;
}

// A string value of at most 1023 characters equals `expected`, case included.
bool StringValueIs(HKEY key, const wchar_t* name, const std::wstring& expected) {
    // The size is in bytes: 1024 wide characters hold 1023 plus the terminator. A longer value
    // makes RegGetValueW fail and so reads as not matching.
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return false;
    return expected == text;
}

bool DwordValueIs(HKEY key, const wchar_t* name, DWORD expected) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return false;
    return value == expected;
}

// The byte size includes the terminating NUL, as REG_SZ values carry it.
void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void SetDword(HKEY key, const wchar_t* name, DWORD value) {
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Any missing key or differing value gives false. A registration that is partial or names another
// library path therefore counts as absent and is written again.
bool ViewIsRegistered(const BhoIdentity& id, const BhoView& view) {
    const std::wstring cls = L"CLSID\\" + id.clsid;
    const REGSAM v = view.viewFlag;
    win::UniqueKey key = OpenForReading(HKEY_CLASSES_ROOT, cls, v);
    if (!key) return false;
    key = OpenForReading(HKEY_CLASSES_ROOT, cls + L"\\InprocServer32", v);
    if (!key || !StringValueIs(key.get(), nullptr, view.libraryPath) ||
        !StringValueIs(key.get(), L"ThreadingModel", kApartment)) {
        return false;
    }
    if (!OpenForReading(HKEY_CLASSES_ROOT, cls + L"\\Programmable", v)) return false;
    key = OpenForReading(HKEY_CLASSES_ROOT, cls + L"\\TypeLib", v);
    if (!key || !StringValueIs(key.get(), nullptr, id.typeLib)) return false;
    key = OpenForReading(HKEY_CLASSES_ROOT, cls + L"\\Version", v);
    if (!key || !StringValueIs(key.get(), nullptr, id.version)) return false;
    // The helper-object entry lives under HKEY_LOCAL_MACHINE, while the class keys go through
    // HKEY_CLASSES_ROOT.
    key = OpenForReading(HKEY_LOCAL_MACHINE, kBhoKeyPrefix + id.clsid, v);
    return key && StringValueIs(key.get(), nullptr, kBhoName) && DwordValueIs(key.get(), L"NoExplorer", 1);
}

bool WriteView(const BhoIdentity& id, const BhoView& view) {
    const std::wstring cls = L"CLSID\\" + id.clsid;
    const REGSAM v = view.viewFlag;
    win::UniqueKey key = Create(HKEY_CLASSES_ROOT, cls, v);
    if (!key) return false;
    SetString(key.get(), nullptr, kBhoName);
    if (!(key = Create(HKEY_CLASSES_ROOT, cls + L"\\InprocServer32", v))) return false;
    SetString(key.get(), nullptr, view.libraryPath);
    SetString(key.get(), L"ThreadingModel", kApartment);
    if (!(key = Create(HKEY_CLASSES_ROOT, cls + L"\\Programmable", v))) return false;
    SetString(key.get(), nullptr, kProgrammableText);
    if (!(key = Create(HKEY_CLASSES_ROOT, cls + L"\\TypeLib", v))) return false;
    SetString(key.get(), nullptr, id.typeLib);
    if (!(key = Create(HKEY_CLASSES_ROOT, cls + L"\\Version", v))) return false;
    SetString(key.get(), nullptr, id.version);
    if (!(key = Create(HKEY_LOCAL_MACHINE, kBhoKeyPrefix + id.clsid, v))) return false;
    SetString(key.get(), nullptr, kBhoName);
    SetDword(key.get(), L"NoExplorer", 1);
    return true;
}

// A 32-bit build reports true only when it runs under WOW64. A failed IsWow64Process call counts
// as 32-bit Windows.
bool IsSixtyFourBitWindows() {
#if defined(_WIN64)
    return true;
#else
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
#endif
}

}  // namespace

// When the 64-bit view exists it comes first, so WriteBhoRegistration writes it before the 32-bit
// one.
std::vector<BhoView> BhoViewsOfThisSystem() {
    std::vector<BhoView> views;
    if (IsSixtyFourBitWindows()) {
        views.push_back({KEY_WOW64_64KEY, Prefstore::ResPath(L"res\\BHO\\x64\\ATLWithMFC.dll")});
    }
    views.push_back({KEY_WOW64_32KEY, Prefstore::ResPath(L"res\\BHO\\x86\\ATLWithMFC.dll")});
    return views;
}

bool IsBhoRegistered(const BhoIdentity& id, const std::vector<BhoView>& views) {
    for (const BhoView& view : views) {
        if (!ViewIsRegistered(id, view)) return false;
    }
    // An empty view list reports false rather than a vacuous true.
    return !views.empty();
}

// Every path is checked before anything is written, so one missing library leaves the registry
// untouched. An empty list writes nothing and returns true.
bool WriteBhoRegistration(const BhoIdentity& id, const std::vector<BhoView>& views) {
    for (const BhoView& view : views) {
        if (view.libraryPath.empty()) return false;
    }
    for (const BhoView& view : views) {
        if (!WriteView(id, view)) return false;
    }
    return true;
}

}  // namespace nqx::prefstore
