/*
 * Test helpers that drive the provider through the CryptoAPI. They register the provider under
 * kProviderName with its library path and type, and store a device-auth key and two PINs under a
 * second registry key. Other helpers acquire contexts, build plaintext key blobs, read exported
 * blobs and hash values with the size-then-fill call pair, and check signatures both ways against
 * a second provider.
 */
#include "cryptoapi_helpers.h"

namespace nqx::csp::test {

namespace {

// The byte count includes the terminating null, so L"ab" is written as 3 × 2 = 6 bytes.
void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     DWORD((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

// Writes under HKEY_LOCAL_MACHINE, so the test needs rights there. The ASSERT_EQ checks return
// early from this void helper when a key cannot be created.
void RegisterProviderAt(const std::wstring& folder, const uint8_t (&devAuthKey)[16]) {
    HKEY key = nullptr;
    const std::wstring entry =
        std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + kProviderName;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    SetString(key, L"Image Path", folder + L"\\VxImpl.dll");
    const DWORD type = PROV_RSA_FULL;
    ::RegSetValueExW(key, L"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
    ::RegCloseKey(key);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norqal\\VxImpl", 0, nullptr, 0, KEY_WRITE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, L"DevAuthKey", 0, REG_BINARY, devAuthKey, sizeof devAuthKey);
    SetString(key, L"AdminPin", L"31415926");
    SetString(key, L"UserPin", L"27182818");
    ::RegCloseKey(key);
}

// Returns 0 on failure with the last error in *error. On success *error is zeroed; error may be
// null.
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

// Byte i is seed + 7i modulo 256. With seed 1 this gives 1, 8, 15, …, and i = 37 gives 260, which
// wraps to 4.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Lays out the blob header (type, version 2, two reserved zero bytes, then the algorithm id
// little-endian), followed by the key length as a little-endian DWORD and the key bytes. A 16-byte
// key gives 8 + 4 + 16 = 28 bytes.
std::vector<uint8_t> PlainKeyBlob(ALG_ID alg, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> blob = {PLAINTEXTKEYBLOB, 2, 0, 0};
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(alg >> (8 * i)));
    const DWORD n = DWORD(key.size());
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(n >> (8 * i)));
    blob.insert(blob.end(), key.begin(), key.end());
    return blob;
}

// The first call only sizes the blob and the second fills it; the resize keeps the length the
// second call reports. Either failure yields an empty vector.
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

// Signs the message hashed with the provider's AT_SIGNATURE key, sizing the signature first. It
// verifies the signature with wine's key winePub and then with the provider's own key sig. Finally
// it flips one bit and expects NTE_BAD_SIGNATURE. SCOPED_TRACE tags every failure with alg.
void ExpectSignatureVerifies(HCRYPTPROV prov, HCRYPTKEY sig, HCRYPTPROV wine, HCRYPTKEY winePub, ALG_ID alg,
                             const std::vector<uint8_t>& message) {
    SCOPED_TRACE(alg);
    HCRYPTHASH h = 0, wh = 0;
    ASSERT_TRUE(::CryptCreateHash(prov, alg, 0, 0, &h));
    ASSERT_TRUE(::CryptHashData(h, message.data(), DWORD(message.size()), 0));
    DWORD n = 0;
    ASSERT_TRUE(::CryptSignHashW(h, AT_SIGNATURE, nullptr, 0, nullptr, &n)) << std::hex << ::GetLastError();
    std::vector<uint8_t> signature(n);
    ASSERT_TRUE(::CryptSignHashW(h, AT_SIGNATURE, nullptr, 0, signature.data(), &n))
        << std::hex << ::GetLastError();
    ASSERT_EQ(n, signature.size());
    ASSERT_TRUE(::CryptCreateHash(wine, alg, 0, 0, &wh));
    ASSERT_TRUE(::CryptHashData(wh, message.data(), DWORD(message.size()), 0));
    EXPECT_TRUE(::CryptVerifySignatureW(wh, signature.data(), n, winePub, nullptr, 0));
    EXPECT_TRUE(::CryptVerifySignatureW(h, signature.data(), n, sig, nullptr, 0))
        << std::hex << ::GetLastError();
    // Flipping a bit in byte 5 assumes a signature of at least six bytes, which any RSA signature
    // exceeds.
    signature[5] ^= 1;
    EXPECT_FALSE(::CryptVerifySignatureW(h, signature.data(), n, sig, nullptr, 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_SIGNATURE));
    ::CryptDestroyHash(h);
    ::CryptDestroyHash(wh);
}

}  // namespace nqx::csp::test
