// The helper object's identity and the registry keys that make Internet Explorer load it. The
// helper object's own registration writes exactly this table; the client's check and repair and
// the repair tool read the same names from here.
#pragma once

#include <windows.h>

#define NQX_BHO_CLSID_TEXT L"{EFCF116E-9C5C-47CC-9332-8901890A093E}"
#define NQX_BHO_LIBID_TEXT L"{07E3F319-D1A0-443A-BC59-F5A3F160EDE2}"

namespace nqx::bho::keys {

// {EFCF116E-9C5C-47CC-9332-8901890A093E}, coclass EyeOnIE.
inline constexpr GUID BHO_CLSID = {
    0xEFCF116E, 0x9C5C, 0x47CC, {0x93, 0x32, 0x89, 0x01, 0x89, 0x0A, 0x09, 0x3E}};
// {07E3F319-D1A0-443A-BC59-F5A3F160EDE2}, library NQX_BHOLib 1.0.
inline constexpr GUID BHO_LIBID = {
    0x07E3F319, 0xD1A0, 0x443A, {0xBC, 0x59, 0xF5, 0xA3, 0xF1, 0x60, 0xED, 0xE2}};
inline constexpr WORD kLibraryMajor = 1;
inline constexpr WORD kLibraryMinor = 0;
// {59FB2056-D625-48D0-A944-1A85B5AB2640}: the browser's enhanced protected mode loads only classes
// that implement this category.
inline constexpr GUID kAppContainerCategory = {
    0x59FB2056, 0xD625, 0x48D0, {0xA9, 0x44, 0x1A, 0x85, 0xB5, 0xAB, 0x26, 0x40}};

inline constexpr wchar_t kClsidText[] = NQX_BHO_CLSID_TEXT;
inline constexpr wchar_t kLibidText[] = NQX_BHO_LIBID_TEXT;
inline constexpr wchar_t kName[] = L"NQX_BHO";
inline constexpr wchar_t kLibraryFile[] = L"NQX_BHO.dll";
inline constexpr wchar_t kThreadingModel[] = L"Apartment";
inline constexpr wchar_t kVersion[] = L"1.0";

// The class key under HKEY_CLASSES_ROOT and the helper object's entry under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kClassKey[] = L"CLSID\\" NQX_BHO_CLSID_TEXT;
inline constexpr wchar_t kBhoParentKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
inline constexpr wchar_t kBhoKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" NQX_BHO_CLSID_TEXT;

enum class Root { kClassesRoot, kLocalMachine };

inline HKEY RootKey(Root root) {
    return root == Root::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}

// Keys rebuilt from nothing on every registration and deleted with all their subkeys when the
// object unregisters. Their parents are never deleted.
struct OwnedKey {
    Root root;
    const wchar_t* path;
};
inline constexpr OwnedKey kOwnedKeys[] = {
    {Root::kClassesRoot, kClassKey},
    {Root::kLocalMachine, kBhoKey},
};

// What a registration writes, in order. A value of type REG_NONE only creates its key; the text
// "%MODULE%" stands for the full path of the registering library.
struct RegistryValue {
    Root root;
    const wchar_t* key;
    const wchar_t* name;  // null: the key's default value
    DWORD type;
    const wchar_t* text;
    DWORD number;
};
inline constexpr wchar_t kModuleToken[] = L"%MODULE%";
inline constexpr RegistryValue kRegistryValues[] = {
    {Root::kClassesRoot, kClassKey, nullptr, REG_SZ, kName, 0},
    {Root::kClassesRoot, L"CLSID\\" NQX_BHO_CLSID_TEXT L"\\Programmable", nullptr, REG_NONE, nullptr, 0},
    {Root::kClassesRoot, L"CLSID\\" NQX_BHO_CLSID_TEXT L"\\InprocServer32", nullptr, REG_SZ, kModuleToken, 0},
    {Root::kClassesRoot, L"CLSID\\" NQX_BHO_CLSID_TEXT L"\\InprocServer32", L"ThreadingModel", REG_SZ,
     kThreadingModel, 0},
    {Root::kClassesRoot, L"CLSID\\" NQX_BHO_CLSID_TEXT L"\\TypeLib", nullptr, REG_SZ, kLibidText, 0},
    {Root::kClassesRoot, L"CLSID\\" NQX_BHO_CLSID_TEXT L"\\Version", nullptr, REG_SZ, kVersion, 0},
    {Root::kLocalMachine, kBhoKey, nullptr, REG_SZ, kName, 0},
    {Root::kLocalMachine, kBhoKey, L"NoExplorer", REG_DWORD, nullptr, 1},
};

}  // namespace nqx::bho::keys
