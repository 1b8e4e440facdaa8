// End to end with RSA: key pairs made in the virtual token's containers, signatures and decryption
// through the token's private keys, compared with Wine's own provider.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "virtual_token_fixture.h"

namespace nqx::csp::test {
namespace {

class VirtualTokenRsa : public VirtualTokenCsp {
protected:
    void SetUp() override {
        VirtualTokenCsp::SetUp();
        prov_.h = NewContainer(L"rsa");
        ASSERT_NE(prov_.h, 0u);
        ASSERT_TRUE(::CryptAcquireContextW(&wine_.h, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                                           CRYPT_VERIFYCONTEXT));
    }
    // A triple-DES key made by Wine and wrapped there under `wineWrap`, imported here under `unwrap`;
    // the same key on both sides. Returns the key here and Wine's plain key blob.
    HCRYPTKEY ImportWineSessionKey(HCRYPTKEY wineWrap, HCRYPTKEY unwrap, std::vector<uint8_t>* plain) {
        HCRYPTKEY wineSession = 0, ours = 0;
        EXPECT_TRUE(::CryptGenKey(wine_.h, CALG_3DES, CRYPT_EXPORTABLE, &wineSession));
        const std::vector<uint8_t> simple = ExportBlob(wineSession, wineWrap, SIMPLEBLOB);
        *plain = ExportBlob(wineSession, 0, PLAINTEXTKEYBLOB);
        ::CryptDestroyKey(wineSession);
        EXPECT_FALSE(simple.empty());
        EXPECT_TRUE(
            ::CryptImportKey(prov_.h, simple.data(), DWORD(simple.size()), unwrap, CRYPT_EXPORTABLE, &ours))
            << std::hex << ::GetLastError();
        EXPECT_EQ(ExportBlob(ours, 0, PLAINTEXTKEYBLOB), *plain);
        return ours;
    }
    ProvHolder prov_, wine_;
};

TEST_F(VirtualTokenRsa, SignaturesMadeOnTheTokenVerifyInWineAndOnTheToken) {
    for (const DWORD bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        HCRYPTKEY sig = 0;
        ASSERT_TRUE(::CryptGenKey(prov_.h, AT_SIGNATURE, bits << 16, &sig)) << std::hex << ::GetLastError();
        const std::vector<uint8_t> pub = ExportBlob(sig, 0, PUBLICKEYBLOB);
        ASSERT_EQ(pub.size(), bits / 8 + 20);
        HCRYPTKEY winePub = 0;
        ASSERT_TRUE(::CryptImportKey(wine_.h, pub.data(), DWORD(pub.size()), 0, 0, &winePub));
        const std::vector<uint8_t> message = Pattern(300);
        for (ALG_ID alg : {CALG_SHA1, CALG_SHA_256})
            ExpectSignatureVerifies(prov_.h, sig, wine_.h, winePub, alg, message);
        ::CryptDestroyKey(winePub);
        ::CryptDestroyKey(sig);
    }
}

TEST_F(VirtualTokenRsa, ExchangePairEncryptsAndDecryptsThroughTheToken) {
    HCRYPTKEY keyx = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_KEYEXCHANGE, 0, &keyx)) << std::hex << ::GetLastError();
    HCRYPTKEY user = 0;
    ASSERT_TRUE(::CryptGetUserKey(prov_.h, AT_KEYEXCHANGE, &user)) << std::hex << ::GetLastError();
    const std::vector<uint8_t> plain = Pattern(200, 0x33);
    DWORD n = DWORD(plain.size());
    ASSERT_TRUE(::CryptEncrypt(user, 0, TRUE, 0, nullptr, &n, 0));
    std::vector<uint8_t> buf = plain;
    buf.resize(n);
    n = DWORD(plain.size());
    ASSERT_TRUE(::CryptEncrypt(user, 0, TRUE, 0, buf.data(), &n, DWORD(buf.size())))
        << std::hex << ::GetLastError();
    const std::vector<uint8_t> cipher = buf;
    ASSERT_TRUE(::CryptDecrypt(user, 0, TRUE, 0, buf.data(), &n)) << std::hex << ::GetLastError();
    buf.resize(n);
    EXPECT_EQ(buf, plain);

    // Every malformed block gives one answer.
    std::vector<uint8_t> garbled = cipher;
    garbled[3] ^= 0x40;
    n = DWORD(garbled.size());
    EXPECT_FALSE(::CryptDecrypt(user, 0, TRUE, 0, garbled.data(), &n));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));

    // The private key is used only after the user at the token has given the PIN.
    gm_->QueuePinEntry(vtoken::gm::PinEntry::Cancel());
    buf = cipher;
    n = DWORD(buf.size());
    EXPECT_FALSE(::CryptDecrypt(user, 0, TRUE, 0, buf.data(), &n));
    EXPECT_EQ(::GetLastError() >> 16, 0x0A00u) << std::hex << ::GetLastError();  // the token's own code
    ::CryptDestroyKey(user);
    ::CryptDestroyKey(keyx);
}

TEST_F(VirtualTokenRsa, SessionKeysWrappedByWineUnwrapOnTheToken) {
    HCRYPTKEY keyx = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_KEYEXCHANGE, 0, &keyx)) << std::hex << ::GetLastError();
    const std::vector<uint8_t> pub = ExportBlob(keyx, 0, PUBLICKEYBLOB);
    ASSERT_FALSE(pub.empty());
    HCRYPTKEY winePub = 0;
    ASSERT_TRUE(::CryptImportKey(wine_.h, pub.data(), DWORD(pub.size()), 0, 0, &winePub));

    std::vector<uint8_t> plain;
    const HCRYPTKEY ours = ImportWineSessionKey(winePub, keyx, &plain);
    ASSERT_NE(ours, 0u);

    // Wrapped here, unwrapped here again.
    const std::vector<uint8_t> again = ExportBlob(ours, keyx, SIMPLEBLOB);
    HCRYPTKEY back = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, again.data(), DWORD(again.size()), keyx, CRYPT_EXPORTABLE, &back))
        << std::hex << ::GetLastError();
    EXPECT_EQ(ExportBlob(back, 0, PLAINTEXTKEYBLOB), plain);
    for (HCRYPTKEY k : {back, ours, keyx}) ::CryptDestroyKey(k);
    ::CryptDestroyKey(winePub);
}

TEST_F(VirtualTokenRsa, APrivateKeyFromWineBecomesTheContainersExchangePair) {
    HCRYPTKEY wineKeyx = 0;
    ASSERT_TRUE(::CryptGenKey(wine_.h, CALG_RSA_KEYX, (1024u << 16) | CRYPT_EXPORTABLE, &wineKeyx));
    const std::vector<uint8_t> priv = ExportBlob(wineKeyx, 0, PRIVATEKEYBLOB);
    ASSERT_FALSE(priv.empty());
    HCRYPTKEY imported = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, priv.data(), DWORD(priv.size()), 0, 0, &imported))
        << std::hex << ::GetLastError();
    HCRYPTKEY user = 0;
    ASSERT_TRUE(::CryptGetUserKey(prov_.h, AT_KEYEXCHANGE, &user));
    EXPECT_EQ(ExportBlob(user, 0, PUBLICKEYBLOB), ExportBlob(wineKeyx, 0, PUBLICKEYBLOB));

    // A session key Wine wraps to its own key unwraps with the token's copy.
    std::vector<uint8_t> plain;
    const HCRYPTKEY ours = ImportWineSessionKey(wineKeyx, user, &plain);
    EXPECT_NE(ours, 0u);
    for (HCRYPTKEY k : {ours, user, imported})
        if (k) ::CryptDestroyKey(k);
    ::CryptDestroyKey(wineKeyx);
}

// The PKCS #1 v1.5 message in this provider's ciphertext (most significant byte first) of a
// `width`-byte blob, opened with OpenSSL's private key; empty when it does not open.
std::vector<uint8_t> OpenWithPrivateKey(EVP_PKEY* key, const std::vector<uint8_t>& cipher, size_t width) {
    if (cipher.size() != width) return {};
    const size_t size = size_t(EVP_PKEY_get_size(key));
    for (size_t i = 0; i < width - size; ++i)
        if (cipher[i] != 0) return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::vector<uint8_t> block(size);
    size_t n = block.size();
    const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
                    EVP_PKEY_decrypt(ctx, block.data(), &n, cipher.data() + (width - size), size) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return {};
    block.resize(n);
    block.insert(block.begin(), width - block.size(), 0);  // the number at the blob's width
    if (block[0] != 0 || block[1] != 2) return {};
    const auto zero = std::find(block.begin() + 2, block.end(), uint8_t(0));
    if (zero == block.end() || zero - block.begin() < 10) return {};
    return std::vector<uint8_t>(zero + 1, block.end());
}

// A 1024-bit public key whose modulus's top byte is 0 (1016 significant bits) imports and encrypts
// at its blob's length, and the private key opens what it gave.
TEST_F(VirtualTokenRsa, AKeyWithAZeroTopByteEncryptsAtItsBlobsLength) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1016));
    ASSERT_NE(key, nullptr);
    BIGNUM *n = nullptr, *e = nullptr;
    ASSERT_TRUE(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n));
    ASSERT_TRUE(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e));
    // PUBLICKEYBLOB of CALG_RSA_KEYX, "RSA1", 1024 bits, the exponent, the modulus (little-endian).
    std::vector<uint8_t> blob = {PUBLICKEYBLOB, 2, 0, 0, 0x00, 0xA4, 0, 0, 'R', 'S', 'A', '1', 0, 4, 0, 0};
    const BN_ULONG exponent = BN_get_word(e);
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(exponent >> (8 * i)));
    std::vector<uint8_t> modulus(128);
    ASSERT_EQ(BN_bn2lebinpad(n, modulus.data(), int(modulus.size())), 128);
    ASSERT_EQ(modulus.back(), 0) << "the top byte";
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    BN_free(n);
    BN_free(e);

    const std::vector<uint8_t> message = Pattern(100, 0x5C);
    HCRYPTKEY pub = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, blob.data(), DWORD(blob.size()), 0, 0, &pub))
        << std::hex << ::GetLastError();
    std::vector<uint8_t> buf = message;
    buf.resize(128);
    DWORD length = DWORD(message.size());
    const bool encrypted = ::CryptEncrypt(pub, 0, TRUE, 0, buf.data(), &length, DWORD(buf.size()));
    const DWORD error = ::GetLastError();
    ::CryptDestroyKey(pub);
    ASSERT_TRUE(encrypted) << std::hex << error;
    ASSERT_EQ(length, 128u);
    EXPECT_EQ(OpenWithPrivateKey(key, buf, 128), message);
    EVP_PKEY_free(key);
}

}  // namespace
}  // namespace nqx::csp::test
