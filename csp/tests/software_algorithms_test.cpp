// The software digests and ciphers: the same input gives what OpenSSL computes directly and what
// Wine's own provider computes.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "base/byte_writer.h"
#include "base/unique_resource.h"
#include "csp_test_support.h"

namespace nqx::csp::test {
namespace {

// The fixture opens the provider under test in a verify context, with no container, and Wine's
// enhanced RSA and AES provider the same way, so each test can compare the two on the same input;
// a failed first acquisition prints the last error in hex.
class SoftwareAlgorithms : public CspTest {
protected:
    void SetUp() override {
        CspTest::SetUp();
        prov_.h = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
        ASSERT_NE(prov_.h, 0u) << std::hex << ::GetLastError();
        ASSERT_TRUE(::CryptAcquireContextW(&wine_.h, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                                           CRYPT_VERIFYCONTEXT));
    }
    ProvHolder prov_, wine_;
};

// Returns an empty vector when the hash cannot be created; the result of CryptHashData is not
// checked, so a refused update shows up later as a digest that differs from the reference rather
// than as an empty one.
std::vector<uint8_t> DigestWith(HCRYPTPROV prov, ALG_ID alg, const std::vector<uint8_t>& data) {
    HCRYPTHASH h = 0;
    if (!::CryptCreateHash(prov, alg, 0, 0, &h)) return {};
    ::CryptHashData(h, data.data(), DWORD(data.size()), 0);
    std::vector<uint8_t> v = HashValue(h);
    ::CryptDestroyHash(h);
    return v;
}

// The reference digests come from a library context of the test's own, with the legacy provider for
// MD2. Loading providers into the process's default context would end its implicit default provider
// when they are unloaded again, and every later reference computation of the test would fail.
class ReferenceLibrary {
public:
    // Both providers are loaded into this object's own context; if either load fails, get()
    // answers null, and the test's assertion stops before any reference digest is computed.
    ReferenceLibrary()
        : ctx_(OSSL_LIB_CTX_new()),
          default_(OSSL_PROVIDER_load(ctx_.get(), "default")),
          legacy_(OSSL_PROVIDER_load(ctx_.get(), "legacy")) {}
    OSSL_LIB_CTX* get() const { return default_ && legacy_ ? ctx_.get() : nullptr; }

private:
    // The context is declared before the providers, and members are destroyed in reverse order, so
    // both providers are unloaded before the context they live in is freed.
    UniqueResource<OSSL_LIB_CTX*, OSSL_LIB_CTX_free> ctx_;
    UniqueResource<OSSL_PROVIDER*, OSSL_PROVIDER_unload> default_, legacy_;
};

// A failed fetch or digest leaves n at zero, so the answer is an empty vector; the provider's
// digest is asserted non-empty first, so such a failure always shows as a mismatch. For SHA-256, n
// comes back as 32 and the EVP_MAX_MD_SIZE buffer is cut to that.
std::vector<uint8_t> OpenSslDigest(OSSL_LIB_CTX* lib, const char* name, const std::vector<uint8_t>& data) {
    EVP_MD* md = EVP_MD_fetch(lib, name, nullptr);
    std::vector<uint8_t> v(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!md || EVP_Digest(data.data(), data.size(), v.data(), &n, md, nullptr) != 1) n = 0;
    EVP_MD_free(md);
    v.resize(n);
    return v;
}

// Each of the three inputs (empty, "abc" and a 1000-byte pattern) goes through every algorithm;
// inWine is set in all six cases, so every digest is compared with both OpenSSL's and Wine's.
TEST_F(SoftwareAlgorithms, DigestsMatchOpenSslAndWine) {
    struct Case {
        ALG_ID alg;
        const char* name;
        bool inWine;
    };
    const Case cases[] = {{CALG_MD2, "MD2", true},        {CALG_MD5, "MD5", true},
                          {CALG_SHA1, "SHA1", true},      {CALG_SHA_256, "SHA256", true},
                          {CALG_SHA_384, "SHA384", true}, {CALG_SHA_512, "SHA512", true}};
    const ReferenceLibrary reference;
    ASSERT_NE(reference.get(), nullptr);
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, Bytes({'a', 'b', 'c'}), Pattern(1000)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> ours = DigestWith(prov_.h, c.alg, data);
            ASSERT_FALSE(ours.empty());
            EXPECT_EQ(ours, OpenSslDigest(reference.get(), c.name, data));
            if (c.inWine) {
                EXPECT_EQ(ours, DigestWith(wine_.h, c.alg, data));
            }
        }
    }
}

TEST_F(SoftwareAlgorithms, HashStateRules) {
    HCRYPTHASH h = 0;
    ASSERT_TRUE(::CryptCreateHash(prov_.h, CALG_SHA1, 0, 0, &h));
    EXPECT_TRUE(::CryptHashData(h, nullptr, 0, CRYPT_USERDATA));
    DWORD size = 0, n = sizeof size;
    ASSERT_TRUE(::CryptGetHashParam(h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &n, 0));
    EXPECT_EQ(size, 20u);
    const uint8_t more[1] = {1};
    // After the CRYPT_USERDATA call with no data and the size query, the hash takes no more data,
    // and a one-byte update is refused with NTE_BAD_HASH_STATE.
    EXPECT_FALSE(::CryptHashData(h, more, 1, 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_HASH_STATE));
    uint8_t small[8];
    n = sizeof small;
    // An 8-byte buffer is too small for SHA-1's 20-byte value, so the call fails with
    // ERROR_MORE_DATA instead of writing part of it.
    EXPECT_FALSE(::CryptGetHashParam(h, HP_HASHVAL, small, &n, 0));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_MORE_DATA));
    ::CryptDestroyHash(h);
    // The combined SSL3 hash is not offered by this provider and is refused at creation with
    // NTE_BAD_ALGID.
    EXPECT_FALSE(::CryptCreateHash(prov_.h, CALG_SSL3_SHAMD5, 0, 0, &h));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_ALGID));
}

// Runs one final encryption or decryption with a freshly imported key, so every call starts from
// the same IV; it returns empty when the import or the operation fails.
std::vector<uint8_t> Crypt(HCRYPTPROV prov, ALG_ID alg, const std::vector<uint8_t>& key, DWORD mode,
                           const std::vector<uint8_t>& data, bool encrypt) {
    HCRYPTKEY k = 0;
    const std::vector<uint8_t> blob = PlainKeyBlob(alg, key);
    if (!::CryptImportKey(prov, blob.data(), DWORD(blob.size()), 0, 0, &k)) return {};
    // The effective length is set to the whole key, 40 bits for a 5-byte key and 128 for a 16-byte
    // one, so both providers run RC2 with the same effective length, whatever default either would
    // otherwise take.
    if (alg == CALG_RC2) {
        const DWORD bits = DWORD(key.size() * 8);
        ::CryptSetKeyParam(k, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&bits), 0);
    }
    // RC4 is a stream cipher with no mode or IV; the block ciphers here get CBC or ECB and the
    // same 8-byte IV, which ECB does not use.
    if (alg != CALG_RC4) {
        ::CryptSetKeyParam(k, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0);
        const std::vector<uint8_t> iv = Pattern(8, 0x55);
        ::CryptSetKeyParam(k, KP_IV, iv.data(), 0);
    }
    std::vector<uint8_t> buf = data;
    // Sixteen spare bytes leave room for padding: with 8-byte blocks a final encryption adds at
    // most one block, so 7 bytes grow to 8 and 16 grow to 24.
    buf.resize(data.size() + 16);
    // n is the input length in both directions; on success it holds the output length, and the
    // buffer is cut to that.
    DWORD n = DWORD(data.size());
    const BOOL ok = encrypt ? ::CryptEncrypt(k, 0, TRUE, 0, buf.data(), &n, DWORD(buf.size()))
                            : ::CryptDecrypt(k, 0, TRUE, 0, buf.data(), &n);
    ::CryptDestroyKey(k);
    if (!ok) return {};
    buf.resize(n);
    return buf;
}

// Every algorithm, key length and mode runs over inputs of 0, 7, 16 and 100 bytes. The ciphertext
// is checked against Wine's where Wine keys the same way, and it is always decrypted back to the
// plaintext.
TEST_F(SoftwareAlgorithms, CiphersMatchWineAndRoundTrip) {
    struct Case {
        ALG_ID alg;
        size_t keyLength;
        DWORD mode;
    };
    const Case cases[] = {{CALG_DES, 8, CRYPT_MODE_CBC},
                          {CALG_DES, 8, CRYPT_MODE_ECB},
                          {CALG_3DES, 24, CRYPT_MODE_CBC},
                          {CALG_3DES, 24, CRYPT_MODE_ECB},
                          {CALG_RC2, 16, CRYPT_MODE_CBC},
                          {CALG_RC2, 5, CRYPT_MODE_ECB},
                          {CALG_RC4, 16, 0},
                          {CALG_RC4, 5, 0}};
    for (const Case& c : cases) {
        for (size_t length : {0u, 7u, 16u, 100u}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.alg << " key " << c.keyLength << " len " << length);
            const std::vector<uint8_t> key = Pattern(c.keyLength, 0x21);
            const std::vector<uint8_t> plain = Pattern(length, 0x90);
            const std::vector<uint8_t> ours = Crypt(prov_.h, c.alg, key, c.mode, plain, true);
            // RC4 over an empty input gives an empty output, which Crypt cannot tell apart from a
            // failure, so that case is skipped.
            if (length == 0 && c.alg == CALG_RC4) continue;
            ASSERT_FALSE(ours.empty());
            // Wine's provider lengthens keys below 128 bits with a salt; this provider uses the key alone.
            if (c.keyLength >= 8) {
                EXPECT_EQ(ours, Crypt(wine_.h, c.alg, key, c.mode, plain, true));
            }
            // Decryption reuses Crypt with the same key, mode and IV, so it must strip the padding
            // that the final encryption added.
            EXPECT_EQ(Crypt(prov_.h, c.alg, key, c.mode, ours, false), plain);
        }
    }
}

TEST_F(SoftwareAlgorithms, DesCbcPaddingAndChunking) {
    HCRYPTKEY k = 0;
    const std::vector<uint8_t> blob = PlainKeyBlob(CALG_DES, Pattern(8, 3));
    ASSERT_TRUE(::CryptImportKey(prov_.h, blob.data(), DWORD(blob.size()), 0, 0, &k));
    // Sixteen bytes of data sit in a 24-byte buffer. A final encryption of a whole number of
    // blocks still appends a full block of padding, so n grows from 16 to 24.
    std::vector<uint8_t> whole = Pattern(16, 9);
    whole.resize(24);
    DWORD n = 16;
    ASSERT_TRUE(::CryptEncrypt(k, 0, TRUE, 0, whole.data(), &n, 24));
    EXPECT_EQ(n, 24u);
    std::vector<uint8_t> check = whole;
    DWORD m = 24;
    // Decrypting without the final flag leaves the padding in place, so the last block can be
    // checked to be eight bytes of 0x08.
    ASSERT_TRUE(::CryptDecrypt(k, 0, FALSE, 0, check.data(), &m));
    EXPECT_EQ(std::vector<uint8_t>(check.begin() + 16, check.end()), std::vector<uint8_t>(8, 0x08));
    const uint8_t zeroIv[8] = {};
    ASSERT_TRUE(::CryptSetKeyParam(k, KP_IV, zeroIv, 0));  // the check above moved the working IV on

    // The same 16 bytes are encrypted in pieces: two non-final calls of one block each, then a
    // final call with no data that writes only the padding block. Matching the whole run shows
    // that the CBC chain carries across calls.
    std::vector<uint8_t> pieces = Pattern(16, 9);
    pieces.resize(24);
    DWORD a = 8, b = 8, c = 0;
    ASSERT_TRUE(::CryptEncrypt(k, 0, FALSE, 0, pieces.data(), &a, 8));
    ASSERT_TRUE(::CryptEncrypt(k, 0, FALSE, 0, pieces.data() + 8, &b, 8));
    ASSERT_TRUE(::CryptEncrypt(k, 0, TRUE, 0, pieces.data() + 16, &c, 8));
    EXPECT_EQ(pieces, whole);

    uint8_t partial[16] = {};
    DWORD p = 12;
    // A non-final call must cover whole blocks; 12 bytes is not a multiple of 8, so it is refused
    // with NTE_BAD_DATA.
    EXPECT_FALSE(::CryptEncrypt(k, 0, FALSE, 0, partial, &p, 16));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));

    // Final blocks whose padding is not all the padding length are refused, whatever is wrong.
    for (const std::vector<uint8_t>& tail : {Bytes({1, 2, 3, 4, 5, 6, 7, 0}), Bytes({1, 2, 3, 4, 5, 6, 7, 9}),
                                             Bytes({1, 2, 3, 4, 5, 3, 2, 3})}) {
        // Each tail is encrypted as a single raw block (non-final, so nothing is added), and that
        // block is then given to a final decryption, which checks its padding.
        std::vector<uint8_t> block = tail;
        DWORD e = 8;
        ASSERT_TRUE(::CryptEncrypt(k, 0, FALSE, 0, block.data(), &e, 8));
        DWORD d = 8;
        EXPECT_FALSE(::CryptDecrypt(k, 0, TRUE, 0, block.data(), &d));
        EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));
    }
    ::CryptDestroyKey(k);
}

TEST_F(SoftwareAlgorithms, DerivedTripleDesKeyExtendsShortHash) {
    HCRYPTHASH h = 0;
    ASSERT_TRUE(::CryptCreateHash(prov_.h, CALG_SHA1, 0, 0, &h));
    const std::vector<uint8_t> data = Pattern(40);
    ASSERT_TRUE(::CryptHashData(h, data.data(), DWORD(data.size()), 0));
    HCRYPTKEY k = 0;
    // The key is derived from a SHA-1 hash of 40 bytes; its 20-byte digest is shorter than the 24
    // bytes that triple DES needs.
    ASSERT_TRUE(::CryptDeriveKey(prov_.h, CALG_3DES, h, CRYPT_EXPORTABLE, &k));
    const std::vector<uint8_t> digest = HashValue(h);
    const std::vector<uint8_t> blob = ExportBlob(k, 0, PLAINTEXTKEYBLOB);
    // The plaintext blob is a 12-byte header (the BLOBHEADER and the key length) followed by the
    // 24 key bytes.
    ASSERT_EQ(blob.size(), 12u + 24u);
    std::vector<uint8_t> expected = digest;
    // The expected key is the 20 digest bytes followed by digest bytes 1 to 4 again: 20 + 4 = 24.
    expected.insert(expected.end(), digest.begin() + 1, digest.begin() + 5);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 12, blob.end()), expected);
    ::CryptDestroyKey(k);
    ::CryptDestroyHash(h);
}

TEST_F(SoftwareAlgorithms, Rc2WrapRoundTripAndRefusesOtherKey) {
    HCRYPTKEY kek = 0, other = 0, cek = 0, small = 0;
    const std::vector<uint8_t> b1 = PlainKeyBlob(CALG_RC2, Pattern(16, 1));
    const std::vector<uint8_t> b2 = PlainKeyBlob(CALG_RC2, Pattern(16, 2));
    const std::vector<uint8_t> b3 = PlainKeyBlob(CALG_RC2, Pattern(16, 3));
    const std::vector<uint8_t> b4 = PlainKeyBlob(CALG_RC2, Pattern(5, 4));
    // All four keys are RC2: the key-encryption key, a second key of the same length, the key to
    // wrap, and a 5-byte key that shows the wrap's length following the wrapped key's length.
    ASSERT_TRUE(::CryptImportKey(prov_.h, b1.data(), DWORD(b1.size()), 0, CRYPT_EXPORTABLE, &kek));
    ASSERT_TRUE(::CryptImportKey(prov_.h, b2.data(), DWORD(b2.size()), 0, CRYPT_EXPORTABLE, &other));
    ASSERT_TRUE(::CryptImportKey(prov_.h, b3.data(), DWORD(b3.size()), 0, CRYPT_EXPORTABLE, &cek));
    ASSERT_TRUE(::CryptImportKey(prov_.h, b4.data(), DWORD(b4.size()), 0, CRYPT_EXPORTABLE, &small));
    const std::vector<uint8_t> wrapped = ExportBlob(cek, kek, SYMMETRICWRAPKEYBLOB);
    // The 16-byte key wraps to 48 bytes and the 5-byte one to 32, so the 11 bytes of difference in
    // key length become 16 bytes of wrap, in whole 8-byte steps.
    EXPECT_EQ(wrapped.size(), 48u);
    EXPECT_EQ(ExportBlob(small, kek, SYMMETRICWRAPKEYBLOB).size(), 32u);
    HCRYPTKEY back = 0;
    ASSERT_TRUE(
        ::CryptImportKey(prov_.h, wrapped.data(), DWORD(wrapped.size()), kek, CRYPT_EXPORTABLE, &back));
    // Unwrapping with the right key gives back exactly the plaintext blob the key was imported
    // from.
    EXPECT_EQ(ExportBlob(back, 0, PLAINTEXTKEYBLOB), b3);
    HCRYPTKEY wrong = 0;
    // A different RC2 key of the same length is detected during the unwrap and refused with
    // NTE_BAD_KEY, rather than producing a wrong key.
    EXPECT_FALSE(::CryptImportKey(prov_.h, wrapped.data(), DWORD(wrapped.size()), other, 0, &wrong));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    for (HCRYPTKEY k : {kek, other, cek, small, back}) ::CryptDestroyKey(k);
}

TEST_F(SoftwareAlgorithms, TripleDesWrapRoundTrip) {
    HCRYPTKEY kek = 0, cek = 0, back = 0;
    const std::vector<uint8_t> b1 = PlainKeyBlob(CALG_3DES, Pattern(24, 5));
    const std::vector<uint8_t> b2 = PlainKeyBlob(CALG_3DES, Pattern(24, 6));
    // The wrapping key is imported without CRYPT_EXPORTABLE, because only the key being wrapped
    // has to be exportable.
    ASSERT_TRUE(::CryptImportKey(prov_.h, b1.data(), DWORD(b1.size()), 0, 0, &kek));
    ASSERT_TRUE(::CryptImportKey(prov_.h, b2.data(), DWORD(b2.size()), 0, CRYPT_EXPORTABLE, &cek));
    const std::vector<uint8_t> wrapped = ExportBlob(cek, kek, SYMMETRICWRAPKEYBLOB);
    EXPECT_EQ(wrapped.size(), 24u + 24u);
    ASSERT_TRUE(
        ::CryptImportKey(prov_.h, wrapped.data(), DWORD(wrapped.size()), kek, CRYPT_EXPORTABLE, &back));
    EXPECT_EQ(ExportBlob(back, 0, PLAINTEXTKEYBLOB), b2);
    std::vector<uint8_t> tampered = wrapped;
    // Flipping one bit inside the wrapped data makes the unwrap fail with NTE_BAD_KEY instead of
    // producing a changed key.
    tampered[20] ^= 1;
    HCRYPTKEY bad = 0;
    EXPECT_FALSE(::CryptImportKey(prov_.h, tampered.data(), DWORD(tampered.size()), kek, 0, &bad));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    for (HCRYPTKEY k : {kek, cek, back}) ::CryptDestroyKey(k);
}

TEST_F(SoftwareAlgorithms, ExportRules) {
    HCRYPTKEY k = 0;
    const std::vector<uint8_t> blob = PlainKeyBlob(CALG_DES, Pattern(8));
    ASSERT_TRUE(::CryptImportKey(prov_.h, blob.data(), DWORD(blob.size()), 0, 0, &k));
    DWORD n = 0;
    // The key was imported without CRYPT_EXPORTABLE, so a plaintext export is refused with
    // NTE_BAD_KEY_STATE, even for a size query with a null buffer.
    EXPECT_FALSE(::CryptExportKey(k, 0, PLAINTEXTKEYBLOB, 0, nullptr, &n));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY_STATE));
    // A DES key has no public half, so asking for a PUBLICKEYBLOB fails with NTE_BAD_KEY.
    EXPECT_FALSE(::CryptExportKey(k, 0, PUBLICKEYBLOB, 0, nullptr, &n));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    DWORD perms = 0, pn = sizeof perms;
    ASSERT_TRUE(::CryptGetKeyParam(k, KP_PERMISSIONS, reinterpret_cast<BYTE*>(&perms), &pn, 0));
    EXPECT_EQ(perms, 27u);
    ::CryptDestroyKey(k);
    std::vector<uint8_t> bad = blob;
    // Byte 1 is the blob header's version field; a version of 3 is refused with NTE_BAD_VER.
    bad[1] = 3;
    EXPECT_FALSE(::CryptImportKey(prov_.h, bad.data(), DWORD(bad.size()), 0, 0, &k));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_VER));
}

// A public key keeps the bit length of its blob when the modulus has leading zero bits: exported
// again it is the same blob, as Wine's own provider gives it back.
TEST_F(SoftwareAlgorithms, PublicKeyBlobKeepsItsBitLengthOverLeadingZeroBits) {
    // The blob is 8 header bytes, 12 public-key header bytes and a 64-byte modulus, 84 in all. The
    // three cases give the modulus 3, 9 and 0 leading zero bits: 0x1F is 0001 1111, so it has 512
    // - 3 = 509 significant bits.
    const struct {
        uint8_t top, next;  // the modulus's two most significant bytes
        const char* what;
    } cases[] = {{0x1F, 0xA5, "509 significant bits"},
                 {0x00, 0x7F, "a whole zero byte on top"},
                 {0xC3, 0x5A, "all 512 bits"}};
    for (const auto& c : cases) {
        ByteWriter w;
        w.WriteU8(PUBLICKEYBLOB);
        w.WriteU8(2);
        w.WriteU16Le(0);
        w.WriteU32Le(CALG_RSA_KEYX);
        w.WriteU32Le(0x31415352);  // "RSA1"
        w.WriteU32Le(512);
        w.WriteU32Le(65537);
        std::vector<uint8_t> modulus = Pattern(64);  // least significant byte first
        // Setting the lowest bit keeps the modulus odd, as an RSA modulus is.
        modulus[0] |= 1;
        modulus[62] = c.next;
        modulus[63] = c.top;
        w.WriteBytes(modulus.data(), modulus.size());
        const std::vector<uint8_t> blob = w.Take();
        ASSERT_EQ(blob.size(), 84u);
        // Both providers must accept the blob, report the blob's 512 bits rather than the
        // modulus's significant bits, and give back the very same bytes.
        for (HCRYPTPROV prov : {prov_.h, wine_.h}) {
            HCRYPTKEY k = 0;
            ASSERT_TRUE(::CryptImportKey(prov, blob.data(), DWORD(blob.size()), 0, 0, &k)) << c.what;
            DWORD bits = 0, n = sizeof bits;
            ASSERT_TRUE(::CryptGetKeyParam(k, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &n, 0));
            EXPECT_EQ(bits, 512u) << c.what;
            EXPECT_EQ(ExportBlob(k, 0, PUBLICKEYBLOB), blob) << c.what << (prov == wine_.h ? " (Wine)" : "");
            ::CryptDestroyKey(k);
        }
    }
}

}  // namespace
}  // namespace nqx::csp::test
