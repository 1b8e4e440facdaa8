#include "csp_test_support.h"

#include <mutex>

namespace nqx::csp::test {

std::wstring TestFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\csp_token_double";
}

namespace {

void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     DWORD((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

// What an installer does: the provider's entry under the CryptoAPI providers, and its settings.
void RegisterProvider() {
    HKEY key = nullptr;
    const std::wstring entry =
        std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + kProviderName;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    SetString(key, L"Image Path", TestFolder() + L"\\VxImpl.dll");
    const DWORD type = PROV_RSA_FULL;
    ::RegSetValueExW(key, L"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
    ::RegCloseKey(key);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norqal\\VxImpl", 0, nullptr, 0, KEY_WRITE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, L"DevAuthKey", 0, REG_BINARY, kDevAuthKey, sizeof kDevAuthKey);
    SetString(key, L"AdminPin", L"31415926");
    SetString(key, L"UserPin", L"27182818");
    ::RegCloseKey(key);
    Token().SetDevAuthKey(kDevAuthKey);
}

const FakeToken& Token() {
    static FakeToken token = [] {
        HMODULE m = ::LoadLibraryW((TestFolder() + L"\\NQL_GM_7702.dll").c_str());
        EXPECT_NE(m, nullptr);
        FakeToken t{};
        auto get = [m](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(m, name)); };
        t.Reset = reinterpret_cast<decltype(t.Reset)>(get("FakeSkf_Reset"));
        t.SetDevAuthKey = reinterpret_cast<decltype(t.SetDevAuthKey)>(get("FakeSkf_SetDevAuthKey"));
        t.AddApplication = reinterpret_cast<decltype(t.AddApplication)>(get("FakeSkf_AddApplication"));
        t.AddContainer = reinterpret_cast<decltype(t.AddContainer)>(get("FakeSkf_AddContainer"));
        t.SetPinAnswer = reinterpret_cast<decltype(t.SetPinAnswer)>(get("FakeSkf_SetPinAnswer"));
        t.OpenDevices = reinterpret_cast<decltype(t.OpenDevices)>(get("FakeSkf_OpenDevices"));
        t.OpenSessions = reinterpret_cast<decltype(t.OpenSessions)>(get("FakeSkf_OpenSessions"));
        t.BreakNextDecrypt = reinterpret_cast<decltype(t.BreakNextDecrypt)>(get("FakeSkf_BreakNextDecrypt"));
        t.HasContainer = reinterpret_cast<decltype(t.HasContainer)>(get("FakeSkf_HasContainer"));
        return t;
    }();
    return token;
}

void ResetTokens(int count, bool app) {
    Token().Reset(count);
    if (app)
        for (int i = 0; i < count; ++i) Token().AddApplication(i, "_DEF_CSP_APP");
}

HCRYPTPROV Acquire(const wchar_t* container, DWORD flags, DWORD* error) {
    HCRYPTPROV h = 0;
    if (!::CryptAcquireContextW(&h, container, kProviderName, PROV_RSA_FULL, flags)) {
        if (error) *error = ::GetLastError();
        return 0;
    }
    if (error) *error = 0;
    return h;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) {
    return std::vector<uint8_t>(list);
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

std::vector<uint8_t> PlainKeyBlob(ALG_ID alg, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> blob = {PLAINTEXTKEYBLOB, 2, 0, 0};
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(alg >> (8 * i)));
    const DWORD n = DWORD(key.size());
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(n >> (8 * i)));
    blob.insert(blob.end(), key.begin(), key.end());
    return blob;
}

std::vector<uint8_t> ExportBlob(HCRYPTKEY key, HCRYPTKEY wrap, DWORD type, DWORD flags) {
    DWORD n = 0;
    if (!::CryptExportKey(key, wrap, type, flags, nullptr, &n)) return {};
    std::vector<uint8_t> blob(n);
    if (!::CryptExportKey(key, wrap, type, flags, blob.data(), &n)) return {};
    blob.resize(n);
    return blob;
}

std::vector<uint8_t> HashValue(HCRYPTHASH hash) {
    DWORD n = 0;
    if (!::CryptGetHashParam(hash, HP_HASHVAL, nullptr, &n, 0)) return {};
    std::vector<uint8_t> v(n);
    if (!::CryptGetHashParam(hash, HP_HASHVAL, v.data(), &n, 0)) return {};
    v.resize(n);
    return v;
}

}  // namespace nqx::csp::test
