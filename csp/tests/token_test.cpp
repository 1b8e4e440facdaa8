// Contexts, key pairs, signatures and key blobs on the token, through advapi32.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>

#include "csp_test_support.h"
#include "rsa_codec.h"

namespace nqx::csp::test {
namespace {

// These are the library's PIN results, which the provider leaves as the thread's last error for
// the caller.
constexpr uint32_t kPinIncorrect = 0x0A000024;
constexpr uint32_t kPinLocked = 0x0A000025;
constexpr uint32_t kPinInvalid = 0x0A000026;

// What the token's raw private-key operation turns into a block of type 1 (a signature's padding):
// the public operation on it, most significant byte first as the provider takes its ciphertexts.
std::vector<uint8_t> CiphertextOfType1Block(const std::vector<uint8_t>& publicBlob) {
    // PUBLICKEYBLOB: BLOBHEADER (8), magic, bit length and exponent (u32 each), the modulus.
    uint32_t bits = 0, exponent = 0;
    // Offsets 12 and 16 hold the bit length and the public exponent, stored little-endian and
    // copied straight into uint32_t on this little-endian platform.
    std::memcpy(&bits, publicBlob.data() + 12, 4);
    std::memcpy(&exponent, publicBlob.data() + 16, 4);
    // For the 1024-bit pairs the tests generate, k is 128, and the modulus is the 128 bytes that
    // start at offset 20.
    const size_t k = bits / 8;
    std::vector<uint8_t> modulus(publicBlob.begin() + 20, publicBlob.begin() + 20 + std::ptrdiff_t(k));
    // The blob stores the modulus least significant byte first; reversing it gives the big-endian
    // form that the RSA numbers take.
    std::reverse(modulus.begin(), modulus.end());
    RsaNumbers numbers;
    numbers.n.Assign(modulus.data(), modulus.size());
    // The exponent goes in as four big-endian bytes with its leading zeros, so 65537, for
    // instance, becomes 00 01 00 01.
    const uint8_t e[4] = {uint8_t(exponent >> 24), uint8_t(exponent >> 16), uint8_t(exponent >> 8),
                          uint8_t(exponent)};
    numbers.e.Assign(e, sizeof e);
    UniquePkey key = RsaFromNumbers(numbers, false);
    // The type-1 block is 00 01, then 0xFF filler, a 00 separator at k - 33, and 32 bytes of 0xFF
    // after it; with k = 128 the separator sits at index 95.
    std::vector<uint8_t> block(k, 0xFF), cipher(k);
    block[0] = 0x00;
    block[1] = 0x01;
    block[k - 33] = 0x00;
    UniquePkeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    size_t n = cipher.size();
    // The public operation is applied with no padding. Any failure, or an output that is not
    // exactly k bytes, gives an empty vector, which the test's size assertion catches.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), cipher.data(), &n, block.data(), block.size()) != 1 || n != k)
        return {};
    return cipher;
}

using Contexts = CspTest;

TEST_F(Contexts, NewOpenDeleteOnAFreshToken) {
    ResetTokens(1,
                false);  // no application yet: the first new container creates it after device authentication
    DWORD error = 0;
    ProvHolder created;
    // The container then shows up under _DEF_CSP_APP, the application that this first creation
    // made on the bare token.
    created.h = Acquire(L"alpha", CRYPT_NEWKEYSET, &error);
    ASSERT_NE(created.h, 0u) << std::hex << error;
    EXPECT_TRUE(Token().HasContainer(0, "_DEF_CSP_APP", "alpha"));
    // A second CRYPT_NEWKEYSET for the same name fails with NTE_EXISTS, and opening it without
    // flags then succeeds.
    EXPECT_EQ(Acquire(L"alpha", CRYPT_NEWKEYSET, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_EXISTS));
    ProvHolder opened;
    opened.h = Acquire(L"alpha", 0, &error);
    EXPECT_NE(opened.h, 0u) << std::hex << error;
    // A name the token does not hold fails with NTE_BAD_KEYSET.
    EXPECT_EQ(Acquire(L"beta", 0, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_BAD_KEYSET));
    HCRYPTPROV gone = 0;
    EXPECT_TRUE(::CryptAcquireContextW(&gone, L"alpha", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_FALSE(Token().HasContainer(0, "_DEF_CSP_APP", "alpha"));
    // Deleting it again: the token no longer holds it, which counts as deleted.
    EXPECT_TRUE(::CryptAcquireContextW(&gone, L"alpha", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    // created and opened still hold their contexts here, yet no device connection is left open, so
    // the provider holds none between calls.
    EXPECT_EQ(Token().OpenDevices(), 0);
}

TEST_F(Contexts, WrongDeviceKeyCreatesNothing) {
    ResetTokens(1, false);
    // This key differs from the token's: 9 followed by fifteen zeros. Device authentication
    // therefore fails.
    const uint8_t other[16] = {9};
    RegisterProviderAt(TestFolder(), other);  // the provider's key is not the token's
    DWORD error = 0;
    // The failed authentication is reported as NTE_FAIL, and no container is made.
    EXPECT_EQ(Acquire(L"alpha", CRYPT_NEWKEYSET, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_FAIL));
    // The provider is registered again before the check, so the tests that follow are not left
    // with the wrong key.
    RegisterProvider();
    EXPECT_FALSE(Token().HasContainer(0, "_DEF_CSP_APP", "alpha"));
}

TEST_F(Contexts, NamesAndFlags) {
    DWORD error = 0;
    ProvHolder verify;
    verify.h = Acquire(nullptr, CRYPT_VERIFYCONTEXT, &error);
    ASSERT_NE(verify.h, 0u) << std::hex << error;
    char name[80] = {};
    DWORD n = sizeof name;
    // A verify context still reports a container name, but nothing of that name exists on the
    // token.
    ASSERT_TRUE(::CryptGetProvParam(verify.h, PP_CONTAINER, reinterpret_cast<BYTE*>(name), &n, 0));
    EXPECT_STREQ(name, "VEXARO_____CON__");
    EXPECT_FALSE(Token().HasContainer(0, "_DEF_CSP_APP", "VEXARO_____CON__"));
    // A verify context takes no container name, and giving one is refused with NTE_BAD_FLAGS.
    EXPECT_EQ(Acquire(L"named", CRYPT_VERIFYCONTEXT, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_BAD_FLAGS));

    // A 70-character name is stored under its first 64 characters, and opening with the full
    // 70-character name finds the same container.
    const std::wstring longName(70, L'x');
    ProvHolder created;
    created.h = Acquire(longName.c_str(), CRYPT_NEWKEYSET, &error);
    ASSERT_NE(created.h, 0u) << std::hex << error;
    EXPECT_TRUE(Token().HasContainer(0, "_DEF_CSP_APP", std::string(64, 'x').c_str()));
    ProvHolder again;
    again.h = Acquire(longName.c_str(), 0, &error);
    EXPECT_NE(again.h, 0u);

    // A fresh token without the application cannot serve even a verify context, which fails with
    // NTE_BAD_KEYSET; with no token at all the answer is SCARD_E_NO_SMARTCARD.
    ResetTokens(1, false);
    EXPECT_EQ(Acquire(nullptr, CRYPT_VERIFYCONTEXT, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_BAD_KEYSET));
    ResetTokens(0, false);
    EXPECT_EQ(Acquire(L"any", 0, &error), 0u);
    EXPECT_EQ(error, DWORD(SCARD_E_NO_SMARTCARD));
}

TEST_F(Contexts, SilentNewKeysetNeverShowsTheChoice) {
    ResetTokens(2, true);
    DWORD error = 0;
    // With two tokens, the new container's token has to be chosen, and CRYPT_SILENT rules out
    // asking. The call fails with NTE_SILENT_CONTEXT, and no window with the choice dialog's title
    // is found.
    EXPECT_EQ(Acquire(L"quiet", CRYPT_NEWKEYSET | CRYPT_SILENT, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_SILENT_CONTEXT));
    EXPECT_EQ(::FindWindowW(nullptr, L"选择Key"), nullptr);
}

TEST_F(Contexts, EnumeratesAlgorithmsAndContainers) {
    ResetTokens(3, true);  // eight containers each (as many as a token holds), 24 in all
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 8; ++i) {
            // Container names run from c0 to c23, so token t holds c(8t) to c(8t+7).
            std::string name = std::to_string(t * 8 + i);
            name.insert(name.begin(), 'c');
            ASSERT_EQ(Token().AddContainer(t, "_DEF_CSP_APP", name.c_str()), 0u) << name;
        }
    ProvHolder p;
    p.h = Acquire(L"c0", 0);
    ASSERT_NE(p.h, 0u);
    PROV_ENUMALGS row{};
    DWORD n = sizeof row;
    std::vector<ALG_ID> algs;
    ASSERT_TRUE(::CryptGetProvParam(p.h, PP_ENUMALGS, reinterpret_cast<BYTE*>(&row), &n, CRYPT_FIRST));
    algs.push_back(row.aiAlgid);
    while (::CryptGetProvParam(p.h, PP_ENUMALGS, reinterpret_cast<BYTE*>(&row), &n, 0))
        algs.push_back(row.aiAlgid);
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    ASSERT_EQ(algs.size(), 19u);
    EXPECT_EQ(algs[0], CALG_DES);
    EXPECT_EQ(algs[18], ALG_ID(0x6623));

    PROV_ENUMALGS_EX ex{};
    n = sizeof ex;
    // Restarting with CRYPT_FIRST on the extended form answers entry 0; the plain call after it
    // answers entry 1, triple DES, so both forms move one cursor.
    ASSERT_TRUE(::CryptGetProvParam(p.h, PP_ENUMALGS_EX, reinterpret_cast<BYTE*>(&ex), &n, CRYPT_FIRST));
    ASSERT_TRUE(::CryptGetProvParam(p.h, PP_ENUMALGS, reinterpret_cast<BYTE*>(&row), &n, 0));
    EXPECT_EQ(row.aiAlgid, CALG_3DES);  // one cursor for both forms
    // Sixteen more extended calls reach entry 17, 0x8024, with a default length of 256 bits; entry
    // 18, 0x6623, is still left.
    for (int i = 0; i < 16; ++i) {
        n = sizeof ex;
        ASSERT_TRUE(::CryptGetProvParam(p.h, PP_ENUMALGS_EX, reinterpret_cast<BYTE*>(&ex), &n, 0));
    }
    EXPECT_EQ(ex.aiAlgid, ALG_ID(0x8024));
    EXPECT_EQ(ex.dwDefaultLen, 256u);
    // A flags value of 2 is refused with NTE_BAD_FLAGS.
    EXPECT_FALSE(::CryptGetProvParam(p.h, PP_ENUMALGS_EX, reinterpret_cast<BYTE*>(&ex), &n, 2));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_FLAGS));

    char name[10];
    n = sizeof name;
    // Asking for PP_NAME into 10 bytes fails with ERROR_MORE_DATA and sets n to the 35 bytes the
    // name needs.
    EXPECT_FALSE(::CryptGetProvParam(p.h, PP_NAME, reinterpret_cast<BYTE*>(name), &n, 0));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(n, 35u);

    char container[64];
    int count = 0;
    DWORD flags = CRYPT_FIRST;
    // CRYPT_FIRST goes only to the first call. n is reset each time because each call sets it to
    // the length of the name it wrote.
    for (;; flags = 0) {
        n = sizeof container;
        if (!::CryptGetProvParam(p.h, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(container), &n, flags))
            break;
        ++count;
    }
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    // Sixteen names are enumerated from the 24 containers made across the three tokens.
    EXPECT_EQ(count, 16);
}

// Each test starts with a new container named "keys" and a Wine verify context, so the provider's
// public keys and signatures can be checked against Wine.
class TokenKeys : public CspTest {
protected:
    void SetUp() override {
        CspTest::SetUp();
        DWORD error = 0;
        prov_.h = Acquire(L"keys", CRYPT_NEWKEYSET, &error);
        ASSERT_NE(prov_.h, 0u) << std::hex << error;
        ASSERT_TRUE(::CryptAcquireContextW(&wine_.h, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                                           CRYPT_VERIFYCONTEXT));
    }
    ProvHolder prov_, wine_;
};

TEST_F(TokenKeys, SignaturesVerifyHereAndInWine) {
    HCRYPTKEY missing = 0;
    // A fresh container has no signature pair, so CryptGetUserKey fails with NTE_NO_KEY.
    EXPECT_FALSE(::CryptGetUserKey(prov_.h, AT_SIGNATURE, &missing));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_NO_KEY));
    HCRYPTKEY sig = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_SIGNATURE, CRYPT_EXPORTABLE, &sig)) << std::hex << ::GetLastError();
    const std::vector<uint8_t> pub = ExportBlob(sig, 0, PUBLICKEYBLOB);
    // The default pair is 1024 bits: 20 header bytes (BLOBHEADER and RSAPUBKEY) plus a 128-byte
    // modulus, 148 in all.
    ASSERT_EQ(pub.size(), 1024u / 8 + 20);
    HCRYPTKEY winePub = 0;
    ASSERT_TRUE(::CryptImportKey(wine_.h, pub.data(), DWORD(pub.size()), 0, 0, &winePub));
    const std::vector<uint8_t> message = Pattern(300);
    // Each signature is made on the token; ExpectSignatureVerifies gets both providers and Wine's
    // copy of the public key.
    for (ALG_ID alg : {CALG_SHA1, CALG_SHA_256, CALG_SHA_512, CALG_MD5})
        ExpectSignatureVerifies(prov_.h, sig, wine_.h, winePub, alg, message);
    ::CryptDestroyKey(winePub);
    ::CryptDestroyKey(sig);
}

TEST_F(TokenKeys, PinAnswersReachTheCaller) {
    HCRYPTKEY sig = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_SIGNATURE, 0, &sig));
    HCRYPTHASH h = 0;
    ASSERT_TRUE(::CryptCreateHash(prov_.h, CALG_SHA1, 0, 0, &h));
    // A library that answers SAR_PIN_INVALID with a retry count (scripted): none left means locked.
    struct Case {
        uint32_t retries;
        uint32_t expected;
    };
    // A size query with a null buffer still goes through PIN verification, so each scripted answer
    // reaches CryptSignHashW. Zero retries turns the invalid code into the locked one, and two
    // retries keep it.
    for (const Case& c : {Case{0, kPinLocked}, Case{2, kPinInvalid}}) {
        Token().SetPinAnswer(kPinInvalid, c.retries);
        DWORD n = 0;
        EXPECT_FALSE(::CryptSignHashW(h, AT_SIGNATURE, nullptr, 0, nullptr, &n));
        EXPECT_EQ(::GetLastError(), c.expected);
    }
    // This ends the scripted answer, so the next verification goes to the token again.
    Token().SetPinAnswer(0, 0);
    // The token's own answer to a wrong PIN typed on it.
    Token().TypePin("00000000");
    DWORD n = 0;
    EXPECT_FALSE(::CryptSignHashW(h, AT_SIGNATURE, nullptr, 0, nullptr, &n));
    EXPECT_EQ(::GetLastError(), kPinIncorrect);
    // With the user's PIN typed again, the same size query succeeds.
    Token().TypePin(nullptr);
    EXPECT_TRUE(::CryptSignHashW(h, AT_SIGNATURE, nullptr, 0, nullptr, &n)) << std::hex << ::GetLastError();
    ::CryptDestroyHash(h);
    ::CryptDestroyKey(sig);
}

TEST_F(TokenKeys, ExchangePairEncryptsAndWrapsSessionKeys) {
    HCRYPTKEY keyx = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &keyx))
        << std::hex << ::GetLastError();
    HCRYPTKEY user = 0;
    ASSERT_TRUE(::CryptGetUserKey(prov_.h, AT_KEYEXCHANGE, &user));

    const std::vector<uint8_t> plain = Pattern(200, 0x33);
    std::vector<uint8_t> buf = plain;
    DWORD n = DWORD(plain.size());
    // This is the size query: 200 bytes need two 128-byte blocks of the 1024-bit key, so 256
    // bytes.
    ASSERT_TRUE(::CryptEncrypt(user, 0, TRUE, 0, nullptr, &n, 0));
    EXPECT_EQ(n, 256u);
    buf.resize(n);
    n = DWORD(plain.size());
    // Encryption writes 256 bytes over the 200, and decryption gives n back as 200.
    ASSERT_TRUE(::CryptEncrypt(user, 0, TRUE, 0, buf.data(), &n, DWORD(buf.size())))
        << std::hex << ::GetLastError();
    ASSERT_TRUE(::CryptDecrypt(user, 0, TRUE, 0, buf.data(), &n)) << std::hex << ::GetLastError();
    buf.resize(n);
    EXPECT_EQ(buf, plain);
    // The token decrypts it faithfully; what comes out is no encryption block.
    std::vector<uint8_t> type1 = CiphertextOfType1Block(ExportBlob(keyx, 0, PUBLICKEYBLOB));
    ASSERT_EQ(type1.size(), 128u);
    n = DWORD(type1.size());
    EXPECT_FALSE(::CryptDecrypt(user, 0, TRUE, 0, type1.data(), &n));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));

    HCRYPTKEY session = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, CALG_3DES, CRYPT_EXPORTABLE, &session));
    // Two exports of one session key differ, so each wraps with fresh padding. Each export is 12
    // header bytes (BLOBHEADER and the wrapping ALG_ID) plus 128 encrypted bytes.
    const std::vector<uint8_t> first = ExportBlob(session, keyx, SIMPLEBLOB);
    const std::vector<uint8_t> second = ExportBlob(session, keyx, SIMPLEBLOB);
    ASSERT_EQ(first.size(), 128u + 12);
    EXPECT_NE(first, second);
    HCRYPTKEY back = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, first.data(), DWORD(first.size()), keyx, CRYPT_EXPORTABLE, &back))
        << std::hex << ::GetLastError();
    // The re-imported key is imported as exportable so that its plaintext blob can be compared
    // byte for byte with the session key's.
    EXPECT_EQ(ExportBlob(back, 0, PLAINTEXTKEYBLOB), ExportBlob(session, 0, PLAINTEXTKEYBLOB));

    DWORD m = 0;
    // OAEP padding is not offered for a SIMPLEBLOB export, and the call fails with NTE_BAD_FLAGS.
    EXPECT_FALSE(::CryptExportKey(session, keyx, SIMPLEBLOB, CRYPT_OAEP, nullptr, &m));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_FLAGS));

    // The private half comes out in the clear and goes back in as the container's exchange pair.
    const std::vector<uint8_t> priv = ExportBlob(keyx, 0, PRIVATEKEYBLOB);
    // A 1024-bit private blob holds the modulus and private exponent of 128 bytes each plus five
    // 64-byte values, 9 × 64 = 576 bytes, plus 20 header bytes.
    ASSERT_EQ(priv.size(), 1024u / 16 * 9 + 20);
    const std::vector<uint8_t> pubBefore = ExportBlob(keyx, 0, PUBLICKEYBLOB);
    HCRYPTKEY imported = 0;
    // Importing the private blob with no wrapping key replaces the container's exchange pair,
    // whose public half then matches pubBefore.
    ASSERT_TRUE(::CryptImportKey(prov_.h, priv.data(), DWORD(priv.size()), 0, 0, &imported))
        << std::hex << ::GetLastError();
    HCRYPTKEY user2 = 0;
    ASSERT_TRUE(::CryptGetUserKey(prov_.h, AT_KEYEXCHANGE, &user2));
    EXPECT_EQ(ExportBlob(user2, 0, PUBLICKEYBLOB), pubBefore);

    // The same under a triple-DES session key.
    const std::vector<uint8_t> wrapped = ExportBlob(keyx, session, PRIVATEKEYBLOB);
    // The 8-byte blob header stays clear, and the other 588 bytes are encrypted under triple DES,
    // rounded up to 592 in whole 8-byte blocks, 600 in all.
    ASSERT_EQ(wrapped.size(), 8u + (priv.size() - 8 + 7) / 8 * 8);
    // The first 32 bytes after the header differ from the plain blob's, which shows the body is
    // encrypted.
    EXPECT_NE(std::vector<uint8_t>(wrapped.begin() + 8, wrapped.begin() + 40),
              std::vector<uint8_t>(priv.begin() + 8, priv.begin() + 40));
    HCRYPTKEY unwrapped = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, wrapped.data(), DWORD(wrapped.size()), session, 0, &unwrapped))
        << std::hex << ::GetLastError();
    HCRYPTKEY user3 = 0;
    ASSERT_TRUE(::CryptGetUserKey(prov_.h, AT_KEYEXCHANGE, &user3));
    EXPECT_EQ(ExportBlob(user3, 0, PUBLICKEYBLOB), pubBefore);
    for (HCRYPTKEY k : {keyx, user, session, back, imported, user2, unwrapped, user3}) ::CryptDestroyKey(k);
}

TEST_F(TokenKeys, PublicKeyBlobRoundTrip) {
    HCRYPTKEY sig = 0;
    // The upper 16 bits of the flags give the key size: 0x0800 is 2048 bits, so the blob is 256 +
    // 20 bytes.
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_SIGNATURE, 0x08000000, &sig));
    const std::vector<uint8_t> pub = ExportBlob(sig, 0, PUBLICKEYBLOB);
    ASSERT_EQ(pub.size(), 2048u / 8 + 20);
    HCRYPTKEY imported = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, pub.data(), DWORD(pub.size()), 0, 0, &imported));
    EXPECT_EQ(ExportBlob(imported, 0, PUBLICKEYBLOB), pub);
    // A blob that is ten bytes short of its modulus is refused with NTE_BAD_DATA.
    std::vector<uint8_t> truncated(pub.begin(), pub.end() - 10);
    HCRYPTKEY bad = 0;
    EXPECT_FALSE(::CryptImportKey(prov_.h, truncated.data(), DWORD(truncated.size()), 0, 0, &bad));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));
    ::CryptDestroyKey(imported);
    ::CryptDestroyKey(sig);
}

TEST_F(TokenKeys, Sm3AndSm4RunOnTheToken) {
    const std::vector<uint8_t> data = Pattern(77);
    HCRYPTHASH h = 0;
    // The hash with id 0x8024 runs on the token, and its 32-byte value over 77 bytes must match
    // OpenSSL's SM3.
    ASSERT_TRUE(::CryptCreateHash(prov_.h, 0x8024, 0, 0, &h)) << std::hex << ::GetLastError();
    ASSERT_TRUE(::CryptHashData(h, data.data(), DWORD(data.size()), 0));
    std::vector<uint8_t> expected(32);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), expected.data(), &n, EVP_sm3(), nullptr);
    EXPECT_EQ(HashValue(h), expected);
    ::CryptDestroyHash(h);
    // After the hash is destroyed, no session key or hash handle is left open in the library.
    EXPECT_EQ(Token().OpenSessions(), 0);

    const std::vector<uint8_t> key = Pattern(16, 0x44);
    // This is a 16-byte key of id 0x6623 with a 16-byte IV, compared below with OpenSSL's SM4 in
    // CBC mode.
    const std::vector<uint8_t> blob = PlainKeyBlob(0x6623, key);
    HCRYPTKEY k = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, blob.data(), DWORD(blob.size()), 0, 0, &k));
    const std::vector<uint8_t> iv = Pattern(16, 0x10);
    ASSERT_TRUE(::CryptSetKeyParam(k, KP_IV, iv.data(), 0));
    // Two calls: the session key of the unfinished cipher lives on its device connection.
    std::vector<uint8_t> buf = data;
    DWORD len = 32;
    // The first call encrypts 32 bytes, two 16-byte blocks, without the final flag, so nothing is
    // padded.
    ASSERT_TRUE(::CryptEncrypt(k, 0, FALSE, 0, buf.data(), &len, 32)) << std::hex << ::GetLastError();
    std::vector<uint8_t> tail(data.begin() + 32, data.end());
    tail.resize(48);
    // The final call pads the remaining 45 bytes to 48 in a 48-byte buffer, so 32 + 48 = 80, which
    // is 77 padded to whole blocks.
    DWORD tailLen = DWORD(data.size() - 32);
    ASSERT_TRUE(::CryptEncrypt(k, 0, TRUE, 0, tail.data(), &tailLen, DWORD(tail.size())))
        << std::hex << ::GetLastError();
    ASSERT_EQ(len + tailLen, 80u);
    buf.resize(32);
    buf.insert(buf.end(), tail.begin(), tail.end());
    len = 80;
    // The reference encrypts all 77 bytes at once: 80 bytes, a from the update and b from the
    // final step.
    std::vector<uint8_t> reference(96);
    int a = 0, b = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_sm4_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, reference.data(), &a, data.data(), int(data.size()));
    EVP_EncryptFinal_ex(ctx, reference.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    reference.resize(size_t(a + b));
    EXPECT_EQ(buf, reference);
    // After the final call, no session key is left open in the library.
    EXPECT_EQ(Token().OpenSessions(), 0);
    // Decrypting all 80 bytes with the final flag gives back the 77 bytes, and len shrinks to 77.
    ASSERT_TRUE(::CryptDecrypt(k, 0, TRUE, 0, buf.data(), &len));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), data);
    ::CryptDestroyKey(k);
}

TEST_F(TokenKeys, CertificateLengthComesFromItsHeader) {
    HCRYPTKEY sig = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_SIGNATURE, 0, &sig));
    std::vector<uint8_t> cert(1200, 0xAB);
    // This is a DER SEQUENCE header with a two-byte length of 0x03E4 = 996. With the 4 header
    // bytes the certificate is 1000 bytes, and the 200 bytes after it are not kept.
    cert[0] = 0x30;
    cert[1] = 0x82;
    cert[2] = 0x03;
    cert[3] = 0xE4;
    ASSERT_TRUE(::CryptSetKeyParam(sig, KP_CERTIFICATE, cert.data(), 0)) << std::hex << ::GetLastError();
    DWORD n = 0;
    ASSERT_TRUE(::CryptGetKeyParam(sig, KP_CERTIFICATE, nullptr, &n, 0));
    EXPECT_EQ(n, 1000u);
    // These headers are refused: an indefinite length (0x80), a SET tag 0x31 instead of a
    // SEQUENCE, and a length of 0x7FFFFFFF far beyond the bytes given.
    for (const std::vector<uint8_t>& bad : {Bytes({0x30, 0x80, 0, 0}), Bytes({0x31, 0x03, 1, 2, 3}),
                                            Bytes({0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF})}) {
        EXPECT_FALSE(::CryptSetKeyParam(sig, KP_CERTIFICATE, bad.data(), 0));
        EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));
    }
    const DWORD mode = CRYPT_MODE_ECB;
    // An RSA key takes no IV, so the call fails with NTE_FAIL.
    EXPECT_FALSE(::CryptSetKeyParam(sig, KP_IV, reinterpret_cast<const BYTE*>(&mode), 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_FAIL));
    ::CryptDestroyKey(sig);
}

}  // namespace
}  // namespace nqx::csp::test

namespace nqx::csp::test {
namespace {

TEST_F(Contexts, FindsTheContainerOnTheSecondToken) {
    ResetTokens(2, false);
    // Only token 1 gets the application and the container, so Acquire has to look past token 0.
    ASSERT_EQ(Token().AddApplication(1, "_DEF_CSP_APP"), 0u);
    ASSERT_EQ(Token().AddContainer(1, "_DEF_CSP_APP", "second"), 0u);
    DWORD error = 0;
    ProvHolder p;
    p.h = Acquire(L"second", 0, &error);
    EXPECT_NE(p.h, 0u) << std::hex << error;
    // The open context holds no device connection.
    EXPECT_EQ(Token().OpenDevices(), 0);
    // With every token gone, the context on token 1 can no longer produce random bytes.
    ResetTokens(0, false);
    uint8_t random[8];
    EXPECT_FALSE(::CryptGenRandom(p.h, sizeof random, random));
}

TEST_F(TokenKeys, Sm2KeyPairs) {
    HCRYPTKEY sign = 0, keyx = 0;
    // Two pairs are made under ids 0x3400 and 0xB400, and the first reports 256 bits.
    ASSERT_TRUE(::CryptGenKey(prov_.h, 0x3400, 0, &sign)) << std::hex << ::GetLastError();
    ASSERT_TRUE(::CryptGenKey(prov_.h, 0xB400, 0, &keyx)) << std::hex << ::GetLastError();
    DWORD bits = 0, n = sizeof bits;
    ASSERT_TRUE(::CryptGetKeyParam(sign, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &n, 0));
    EXPECT_EQ(bits, 256u);
    uint8_t buf[16] = {};
    DWORD len = 8;
    // Encrypting with the pair of id 0x3400 fails with NTE_BAD_ALGID.
    EXPECT_FALSE(::CryptEncrypt(sign, 0, TRUE, 0, buf, &len, sizeof buf));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_ALGID));
    ::CryptDestroyKey(sign);
    ::CryptDestroyKey(keyx);
}

TEST_F(TokenKeys, Sm3ValueSignedWithoutOidVerifiesInWine) {
    HCRYPTKEY sig = 0;
    ASSERT_TRUE(::CryptGenKey(prov_.h, AT_SIGNATURE, 0, &sig));
    HCRYPTHASH h = 0;
    ASSERT_TRUE(::CryptCreateHash(prov_.h, 0x8024, 0, 0, &h));
    const std::vector<uint8_t> data = Pattern(50);
    ASSERT_TRUE(::CryptHashData(h, data.data(), DWORD(data.size()), 0));
    const std::vector<uint8_t> value = HashValue(h);
    ASSERT_EQ(value.size(), 32u);
    // 128 bytes hold a signature of the 1024-bit pair.
    std::vector<uint8_t> signature(128);
    DWORD n = DWORD(signature.size());
    // CRYPT_NOHASHOID signs the 32-byte value with no digest identifier in front, so Wine can
    // check it under any 32-byte hash type.
    ASSERT_TRUE(::CryptSignHashW(h, AT_SIGNATURE, nullptr, CRYPT_NOHASHOID, signature.data(), &n));
    const std::vector<uint8_t> pub = ExportBlob(sig, 0, PUBLICKEYBLOB);
    HCRYPTKEY winePub = 0;
    ASSERT_TRUE(::CryptImportKey(wine_.h, pub.data(), DWORD(pub.size()), 0, 0, &winePub));
    HCRYPTHASH wh = 0;
    // Wine gets a SHA-256 hash, also 32 bytes, set to the same value, and verifies with
    // CRYPT_NOHASHOID too.
    ASSERT_TRUE(::CryptCreateHash(wine_.h, CALG_SHA_256, 0, 0, &wh));
    ASSERT_TRUE(::CryptSetHashParam(wh, HP_HASHVAL, value.data(), 0));
    EXPECT_TRUE(::CryptVerifySignatureW(wh, signature.data(), n, winePub, nullptr, CRYPT_NOHASHOID));
    ::CryptDestroyHash(wh);
    ::CryptDestroyKey(winePub);
    ::CryptDestroyHash(h);
    ::CryptDestroyKey(sig);
}

TEST_F(TokenKeys, HashCopiesAndSessionKeyHashes) {
    HCRYPTHASH h = 0, copy = 0;
    ASSERT_TRUE(::CryptCreateHash(prov_.h, CALG_SHA_256, 0, 0, &h));
    const std::vector<uint8_t> data = Pattern(33);
    ASSERT_TRUE(::CryptHashData(h, data.data(), 10, 0));
    // The copy is taken after 10 of the 33 bytes; both then get the other 23 and must end on the
    // same value.
    ASSERT_TRUE(::CryptDuplicateHash(h, nullptr, 0, &copy));
    ASSERT_TRUE(::CryptHashData(h, data.data() + 10, 23, 0));
    ASSERT_TRUE(::CryptHashData(copy, data.data() + 10, 23, 0));
    EXPECT_EQ(HashValue(h), HashValue(copy));
    ::CryptDestroyHash(copy);
    ::CryptDestroyHash(h);

    const std::vector<uint8_t> key = Pattern(16, 0x61);
    const std::vector<uint8_t> blob = PlainKeyBlob(CALG_RC4, key);
    HCRYPTKEY k = 0;
    ASSERT_TRUE(::CryptImportKey(prov_.h, blob.data(), DWORD(blob.size()), 0, 0, &k));
    ASSERT_TRUE(::CryptCreateHash(prov_.h, CALG_MD5, 0, 0, &h));
    // Hashing the RC4 key must give the same MD5 as hashing its 16 key bytes as data.
    ASSERT_TRUE(::CryptHashSessionKey(h, k, 0));
    HCRYPTHASH direct = 0;
    ASSERT_TRUE(::CryptCreateHash(prov_.h, CALG_MD5, 0, 0, &direct));
    ASSERT_TRUE(::CryptHashData(direct, key.data(), DWORD(key.size()), 0));
    EXPECT_EQ(HashValue(h), HashValue(direct));
    ::CryptDestroyHash(direct);
    ::CryptDestroyHash(h);
    ::CryptDestroyKey(k);
}

}  // namespace
}  // namespace nqx::csp::test
