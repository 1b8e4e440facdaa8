// A CryptoAPI program that knows nothing of the provider but its registered name: everything goes
// through advapi32, the PIN is typed on the token (through nqx-vtoken's control lines) when the
// token asks for it, and what the token signs or unwraps is checked with Wine's own provider.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "token_user.h"

namespace outside {
namespace {

constexpr wchar_t kProvider[] = L"Norqal Cryptographic Provider v1.0";
// The token's own codes, passed through unchanged.
constexpr DWORD kTokenCancelled = 0x0A006401;
constexpr DWORD kTokenWrongPin = 0x0A000024;
constexpr DWORD kTokenGone = 0x0A000001;  // no answer: pulled while it asked

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 7 + 3);
    return out;
}

Bytes Export(HCRYPTKEY key, HCRYPTKEY wrap, DWORD type) {
    DWORD n = 0;
    if (!::CryptExportKey(key, wrap, type, 0, nullptr, &n)) return {};
    Bytes blob(n);
    if (!::CryptExportKey(key, wrap, type, 0, blob.data(), &n)) return {};
    blob.resize(n);
    return blob;
}

Bytes HashAndSign(HCRYPTPROV prov, const Bytes& message, DWORD* error) {
    HCRYPTHASH hash = 0;
    Bytes signature;
    DWORD n = 0;
    *error = 0;
    if (!::CryptCreateHash(prov, CALG_SHA1, 0, 0, &hash) ||
        !::CryptHashData(hash, message.data(), DWORD(message.size()), 0) ||
        !::CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, nullptr, &n)) {
        *error = ::GetLastError();
    } else {
        signature.resize(n);
        if (!::CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &n)) {
            *error = ::GetLastError();
            signature.clear();
        }
    }
    if (hash) ::CryptDestroyHash(hash);
    return signature;
}

bool VerifiesInWine(HCRYPTPROV wine, const Bytes& publicBlob, const Bytes& message, const Bytes& signature) {
    HCRYPTKEY key = 0;
    HCRYPTHASH hash = 0;
    const bool ok = ::CryptImportKey(wine, publicBlob.data(), DWORD(publicBlob.size()), 0, 0, &key) &&
                    ::CryptCreateHash(wine, CALG_SHA1, 0, 0, &hash) &&
                    ::CryptHashData(hash, message.data(), DWORD(message.size()), 0) &&
                    ::CryptVerifySignatureW(hash, signature.data(), DWORD(signature.size()), key, nullptr, 0);
    if (hash) ::CryptDestroyHash(hash);
    if (key) ::CryptDestroyKey(key);
    return ok;
}

class OutsideCryptoApi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!user_.ready()) GTEST_SKIP() << "run through run-outside.sh (no nqx-vtoken given)";
        pin_ = "gm-pin 0 " + Environment("NQX_OUTSIDE_USER_PIN");
        ASSERT_TRUE(
            ::CryptAcquireContextW(&wine_, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    }
    void TearDown() override {
        if (prov_) ::CryptReleaseContext(prov_, 0);
        if (wine_) ::CryptReleaseContext(wine_, 0);
    }
    // Acquires this test's container with `flags`, typing `answers` at the token's prompts.
    bool Acquire(DWORD flags, const std::vector<std::string>& answers, DWORD* error, HCRYPTPROV* out) {
        bool ok = false;
        user_.AnswerPrompts(
            [&] {
                ok = ::CryptAcquireContextW(out, container_.c_str(), kProvider, PROV_RSA_FULL, flags);
                *error = ok ? 0 : ::GetLastError();
            },
            answers);
        return ok;
    }

    TokenUser user_;
    std::string pin_;
    // Each test its own key set: one that fails half-way leaves nothing in another's way.
    const std::string test_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::wstring container_ = L"outside-" + std::wstring(test_.begin(), test_.begin() + 12);
    HCRYPTPROV prov_ = 0, wine_ = 0;
};

// The whole road of a key set: made, key pairs generated on the token, a signature Wine verifies,
// a session key Wine wraps to the token's exchange key unwrapped on the token, the set deleted.
TEST_F(OutsideCryptoApi, KeySetFromCreationToDeletion) {
    DWORD error = 0;
    HCRYPTPROV ignored = 0;
    ASSERT_TRUE(Acquire(CRYPT_NEWKEYSET, {pin_}, &error, &prov_)) << std::hex << error;

    HCRYPTKEY sig = 0, keyx = 0;
    user_.AnswerPrompts(
        [&] {
            EXPECT_TRUE(::CryptGenKey(prov_, AT_SIGNATURE, 1024u << 16, &sig))
                << std::hex << ::GetLastError();
        },
        {pin_});
    user_.AnswerPrompts(
        [&] {
            EXPECT_TRUE(::CryptGenKey(prov_, AT_KEYEXCHANGE, 1024u << 16, &keyx))
                << std::hex << ::GetLastError();
        },
        {pin_});
    ASSERT_NE(sig, 0u);
    ASSERT_NE(keyx, 0u);

    // Signed on the token, verified by Wine from the exported public key.
    const Bytes message = Pattern(300);
    const Bytes sigPublic = Export(sig, 0, PUBLICKEYBLOB);
    ASSERT_EQ(sigPublic.size(), 1024u / 8 + 20);
    Bytes signature;
    user_.AnswerPrompts([&] { signature = HashAndSign(prov_, message, &error); }, {pin_});
    ASSERT_FALSE(signature.empty()) << std::hex << error;
    EXPECT_TRUE(VerifiesInWine(wine_, sigPublic, message, signature));
    Bytes other = message;
    other[0] ^= 1;
    EXPECT_FALSE(VerifiesInWine(wine_, sigPublic, other, signature));

    // A session key made by Wine, wrapped to the token's exchange key, unwrapped on the token: data
    // Wine encrypts with it decrypt here.
    const Bytes keyxPublic = Export(keyx, 0, PUBLICKEYBLOB);
    HCRYPTKEY wrapInWine = 0, wineSession = 0, unwrapped = 0;
    ASSERT_TRUE(::CryptImportKey(wine_, keyxPublic.data(), DWORD(keyxPublic.size()), 0, 0, &wrapInWine));
    ASSERT_TRUE(::CryptGenKey(wine_, CALG_3DES, CRYPT_EXPORTABLE, &wineSession));
    const Bytes simple = Export(wineSession, wrapInWine, SIMPLEBLOB);
    ASSERT_FALSE(simple.empty());
    user_.AnswerPrompts(
        [&] {
            EXPECT_TRUE(::CryptImportKey(prov_, simple.data(), DWORD(simple.size()), keyx, 0, &unwrapped))
                << std::hex << ::GetLastError();
        },
        {pin_});
    ASSERT_NE(unwrapped, 0u);
    Bytes data = Pattern(40);
    DWORD n = DWORD(data.size());
    data.resize(64);
    ASSERT_TRUE(::CryptEncrypt(wineSession, 0, TRUE, 0, data.data(), &n, DWORD(data.size())));
    ASSERT_TRUE(::CryptDecrypt(unwrapped, 0, TRUE, 0, data.data(), &n)) << std::hex << ::GetLastError();
    data.resize(n);
    EXPECT_EQ(data, Pattern(40));
    for (HCRYPTKEY k : {unwrapped, wineSession, wrapInWine, keyx, sig}) ::CryptDestroyKey(k);
    ::CryptReleaseContext(prov_, 0);
    prov_ = 0;

    // Deleted: the container is gone for the next program.
    ASSERT_TRUE(Acquire(CRYPT_DELETEKEYSET, {pin_}, &error, &ignored)) << std::hex << error;
    EXPECT_FALSE(Acquire(0, {pin_}, &error, &prov_));
    EXPECT_EQ(error, DWORD(NTE_BAD_KEYSET));
}

// A wrong PIN, a cancelled entry and a token pulled while it asks each fail the one call, and the
// key set goes on working afterwards.
TEST_F(OutsideCryptoApi, RefusedEntriesFailTheCallAndLeaveTheKeySetUsable) {
    DWORD error = 0;
    EXPECT_FALSE(Acquire(CRYPT_NEWKEYSET, {"gm-pin 0 00000000"}, &error, &prov_));
    EXPECT_EQ(error, DWORD(NTE_FAIL));
    ASSERT_TRUE(Acquire(CRYPT_NEWKEYSET, {pin_}, &error, &prov_)) << std::hex << error;
    HCRYPTKEY sig = 0;
    user_.AnswerPrompts([&] { EXPECT_TRUE(::CryptGenKey(prov_, AT_SIGNATURE, 1024u << 16, &sig)); }, {pin_});
    ASSERT_NE(sig, 0u);
    const Bytes message = Pattern(64);

    user_.AnswerPrompts([&] { EXPECT_TRUE(HashAndSign(prov_, message, &error).empty()); }, {"gm-cancel 0"});
    EXPECT_EQ(error, kTokenCancelled);
    user_.AnswerPrompts([&] { EXPECT_TRUE(HashAndSign(prov_, message, &error).empty()); },
                        {"gm-pin 0 00000000"});
    EXPECT_EQ(error, kTokenWrongPin) << std::hex << error;

    // Pulled while the token asks for the PIN: the call fails; plugged back, the key set signs.
    bool signedAnyway = true;
    std::thread pulled([&] { signedAnyway = !HashAndSign(prov_, message, &error).empty(); });
    ASSERT_TRUE(user_.WaitForPrompt());
    user_.Send("unplug 0");
    pulled.join();
    EXPECT_FALSE(signedAnyway);
    EXPECT_EQ(error, kTokenGone) << std::hex << error;
    user_.Send("plug 0");

    Bytes signature;
    user_.AnswerPrompts([&] { signature = HashAndSign(prov_, message, &error); }, {pin_});
    EXPECT_TRUE(VerifiesInWine(wine_, Export(sig, 0, PUBLICKEYBLOB), message, signature))
        << std::hex << error;
    ::CryptDestroyKey(sig);
    ::CryptReleaseContext(prov_, 0);
    prov_ = 0;
    HCRYPTPROV ignored = 0;
    EXPECT_TRUE(Acquire(CRYPT_DELETEKEYSET, {pin_}, &error, &ignored)) << std::hex << error;
}

}  // namespace
}  // namespace outside
