// SM2 beyond generation and signing, against the virtual token through the real link: enveloped
// import, session keys wrapped and unwrapped, the operations with keys the caller holds, and key
// agreement. Every result is checked with OpenSSL in the test.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "openssl_keys.h"
#include "virtual_gm.h"

namespace nqx::skf::test {
namespace {

constexpr ULONG kSm4Ecb = 0x401;
constexpr ULONG kSm2Sign = 0x00020100;
// One 16-byte SM4 block. A session key held as a handle is checked by encrypting this block on the
// token and with OpenSSL under the expected key.
const Bytes kBlock = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Deterministic 32 bytes, the size of an SM3 digest. Byte i is (13·i + seed) mod 256, so seed 5
// gives 5, 18, 31, …, and byte 31 is 408 mod 256 = 152.
Bytes Digest32(uint8_t seed) {
    Bytes d(32);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 13 + seed);
    return d;
}

// An envelope record with room for its wrapped key.
struct Envelope {
    // Zero-filled, with 16 bytes beyond the struct so the cipher part at its end has room for a
    // 16-byte wrapped key. Copying an Envelope copies the buffer, so a changed copy leaves the
    // original intact.
    Bytes bytes = Bytes(sizeof(ENVELOPEDKEYBLOB) + 16, 0);
    // Derives the pointer from bytes on every call, so after a copy it points into that copy's own
    // buffer.
    ENVELOPEDKEYBLOB* blob() { return reinterpret_cast<ENVELOPEDKEYBLOB*>(bytes.data()); }
};

// The encryption key pair enveloped for a signature key: its scalar SM4-ECB encrypted under a
// fresh key that is SM2-encrypted to the signature key.
Envelope MakeEnvelope(EVP_PKEY* signPub, EVP_PKEY* encryption) {
    // A fixed SM4 key that encrypts the scalar. It travels SM2-encrypted to the signature key.
    const uint8_t wrapKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 1, 2, 3, 4, 5, 6, 7, 8};
    Envelope e;
    ENVELOPEDKEYBLOB* blob = e.blob();
    blob->Version = 1;
    blob->ulSymmAlgID = kSm4Ecb;
    // Import accepts only 256 here, as the first refused case below shows.
    blob->ulBits = 256;
    const Bytes scalar = BnParam(encryption, OSSL_PKEY_PARAM_PRIV_KEY, 32);
    // With false this encrypts, as the session key comparisons below also rely on.
    const Bytes encrypted = OpenSslSm4Ecb(wrapKey, scalar, false);
    // The 32-byte result sits right-aligned in the field with its leading 32 bytes zero.
    // Coordinates use the same layout, and are read from offset 32 further down.
    std::memcpy(blob->cbEncryptedPriKey + 32, encrypted.data(), 32);
    blob->PubKey = EccBlobOf(encryption);
    CipherRecord wrapped = OpenSslSm2Encrypt(signPub, Bytes(wrapKey, wrapKey + 16));
    // Copies the cipher record's fixed part and its 16 cipher bytes. The minus one takes off the
    // cipher byte the struct's size already counts.
    std::memcpy(&blob->ECCCipherBlob, wrapped.bytes.data(), sizeof(ECCCIPHERBLOB) + 16 - 1);
    return e;
}

// Each test gets its own VirtualGm with an application already logged in, so containers and keys
// made in one test are not seen by another.
class EccKeys : public ::testing::Test {
protected:
    EccKeys() { app = v.LoggedInApp(); }
    // A container with a signature key made on the token and an encryption key made by OpenSSL
    // and imported; the encryption key is returned.
    UniquePkey ContainerWithPair(HCONTAINER c) {
        ECCPUBLICKEYBLOB signBlob{};
        EXPECT_EQ(lib.GenEccKeyPair(c, kSm2Sign, &signBlob), SAR_OK);
        UniquePkey signPub = Sm2FromBlob(signBlob);
        UniquePkey encryption = OpenSslSm2Key();
        Envelope e = MakeEnvelope(signPub.get(), encryption.get());
        EXPECT_EQ(lib.ImportEccKeyPair(c, e.blob()), SAR_OK);
        return encryption;
    }

    VirtualGm v;
    // Declared after v, so it binds to an already constructed library.
    SkfLibrary& lib = v.lib;
    HAPPLICATION app = nullptr;
};

// Each refused case changes a copy of one good envelope. The unchanged envelope must still import
// afterwards, so no refusal leaves the container unusable.
TEST_F(EccKeys, EnvelopedKeyImportsOnlyAt256BitsAndUnwrapsSessionKeys) {
    HCONTAINER c = v.NewContainer(app, "Pair");
    ECCPUBLICKEYBLOB signBlob{};
    ASSERT_EQ(lib.GenEccKeyPair(c, kSm2Sign, &signBlob), SAR_OK);
    UniquePkey signPub = Sm2FromBlob(signBlob);
    UniquePkey encryption = OpenSslSm2Key();
    Envelope e = MakeEnvelope(signPub.get(), encryption.get());

    struct Case {
        const char* what;
        std::function<void(ENVELOPEDKEYBLOB*)> change;
        ULONG result;
    };
    const Case refused[] = {
        {"a key size other than 256 bits", [](ENVELOPEDKEYBLOB* b) { b->ulBits = 512; }, SAR_INVALIDPARAMERR},
        {"a public key that is not the pair's", [](ENVELOPEDKEYBLOB* b) { b->PubKey.XCoordinate[40] ^= 1; },
         SAR_INDATAERR},
        {"a wrapped key that does not decrypt", [](ENVELOPEDKEYBLOB* b) { b->ECCCipherBlob.HASH[0] ^= 1; },
         kStatusBase | 0x0019},
        {"SM1", [](ENVELOPEDKEYBLOB* b) { b->ulSymmAlgID = 0x101; }, kStatusBase | 0x0003},
        {"an oversized wrapped key", [](ENVELOPEDKEYBLOB* b) { b->ECCCipherBlob.CipherLen = 5000; },
         SAR_INDATALENERR},
    };
    for (const Case& test : refused) {
        // A fresh copy per case, so changes never add up.
        Envelope changed = e;
        test.change(changed.blob());
        EXPECT_EQ(lib.ImportEccKeyPair(c, changed.blob()), test.result) << test.what;
    }
    ASSERT_EQ(lib.ImportEccKeyPair(c, e.blob()), SAR_OK);
    ECCPUBLICKEYBLOB exported{};
    ULONG length = sizeof exported;
    // Key type 0 yields the encryption key here, since the result matches the OpenSSL key just
    // imported.
    ASSERT_EQ(lib.ExportPublicKey(c, 0, reinterpret_cast<BYTE_SKF*>(&exported), &length), SAR_OK);
    const ECCPUBLICKEYBLOB expected = EccBlobOf(encryption.get());
    EXPECT_EQ(std::memcmp(&exported, &expected, sizeof expected), 0);

    // A session key SM2-encrypted by OpenSSL to the imported key.
    const uint8_t session[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    CipherRecord wrapped = OpenSslSm2Encrypt(encryption.get(), Bytes(session, session + 16));
    void* key = nullptr;
    ASSERT_EQ(lib.ImportSessionKey(c, kSm4Ecb, wrapped.bytes.data(), ULONG(wrapped.bytes.size() - 1), &key),
              SAR_OK);
    // The unwrapped key stays on the token as a handle. It is checked by encrypting kBlock there
    // and with OpenSSL under the known session bytes.
    EXPECT_EQ(v.EncryptOnToken(key, kBlock), OpenSslSm4Ecb(session, kBlock, false));
    EXPECT_EQ(lib.CloseHandle(key), SAR_OK);
}

// The token makes a session key, SM2-encrypts it to an OpenSSL key and keeps a handle. OpenSSL
// decrypts the 16 bytes, and both sides encrypt kBlock alike. A peer point off the curve and a
// null peer key are refused with different statuses.
TEST_F(EccKeys, SessionKeyExportedUnderAnSm2KeyDecryptsWithOpenSsl) {
    HCONTAINER c = v.NewContainer(app, "Export");
    UniquePkey peer = OpenSslSm2Key();
    ECCPUBLICKEYBLOB peerBlob = EccBlobOf(peer.get());
    CipherRecord wrapped(16);
    void* key = nullptr;
    ASSERT_EQ(lib.EccExportSessionKey(c, kSm4Ecb, &peerBlob, wrapped.blob(), &key), SAR_OK);
    EXPECT_EQ(wrapped.blob()->CipherLen, 16u);
    const Bytes session = OpenSslSm2Decrypt(peer.get(), *wrapped.blob());
    ASSERT_EQ(session.size(), 16u);
    EXPECT_EQ(v.EncryptOnToken(key, kBlock), OpenSslSm4Ecb(session.data(), kBlock, false));
    // Flipping the low bit of y's last byte makes y one more or one less, which the test expects
    // to leave the curve.
    peerBlob.YCoordinate[63] ^= 1;
    void* other = nullptr;
    EXPECT_EQ(lib.EccExportSessionKey(c, kSm4Ecb, &peerBlob, wrapped.blob(), &other), SAR_INVALIDPARAMERR)
        << "a point off the curve";
    EXPECT_EQ(lib.EccExportSessionKey(c, kSm4Ecb, nullptr, wrapped.blob(), &other), SAR_INDATAERR);
}

// Keys the caller holds, passed as blobs. The token and OpenSSL encrypt for, decrypt for, sign for
// and verify each other.
TEST_F(EccKeys, ExternalKeysEncryptDecryptSignAndVerifyAsOpenSslDoes) {
    UniquePkey key = OpenSslSm2Key();
    ECCPUBLICKEYBLOB pub = EccBlobOf(key.get());
    ECCPRIVATEKEYBLOB priv = EccPrivateBlobOf(key.get());

    // 1951 bytes is the longest plaintext accepted: 1952 is refused below.
    for (size_t n : {size_t(1), size_t(16), size_t(1951)}) {
        SCOPED_TRACE(n);
        Bytes plain(n);
        // Byte i is 7·i mod 256, so bytes out of place show up.
        for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 7);
        CipherRecord onToken(n);
        ASSERT_EQ(lib.ExtEccEncrypt(v.dev, &pub, plain.data(), ULONG(n), onToken.blob()), SAR_OK);
        // The record carries exactly as many cipher bytes as plain bytes.
        EXPECT_EQ(onToken.blob()->CipherLen, n);
        EXPECT_EQ(OpenSslSm2Decrypt(key.get(), *onToken.blob()), plain);

        CipherRecord byOpenSsl = OpenSslSm2Encrypt(key.get(), plain);
        Bytes back(n);
        // Goes in as the room in back, n bytes.
        ULONG length = ULONG(n);
        ASSERT_EQ(lib.ExtEccDecrypt(v.dev, &priv, byOpenSsl.blob(), back.data(), &length), SAR_OK);
        EXPECT_EQ(back, plain);
    }
    Bytes big(1952);
    CipherRecord out(big.size());
    EXPECT_EQ(lib.ExtEccEncrypt(v.dev, &pub, big.data(), ULONG(big.size()), out.blob()), SAR_INDATALENERR);
    CipherRecord tampered = OpenSslSm2Encrypt(key.get(), Bytes(20, 1));
    // With one flipped cipher byte the decryption is refused with a status instead of plaintext.
    tampered.blob()->Cipher[3] ^= 1;
    Bytes back(20);
    ULONG length = 20;
    EXPECT_EQ(lib.ExtEccDecrypt(v.dev, &priv, tampered.blob(), back.data(), &length), kStatusBase | 0x0019);

    const Bytes digest = Digest32(5);
    ECCSIGNATUREBLOB signature{};
    // The const_cast only meets the function's non-const parameter type.
    ASSERT_EQ(lib.ExtEccSign(v.dev, &priv, const_cast<uint8_t*>(digest.data()), 32, &signature), SAR_OK);
    EXPECT_TRUE(OpenSslSm2Verifies(key.get(), digest, signature));
    Bytes longData(2049);
    // 2049 bytes is refused for length, where 32 was accepted.
    EXPECT_EQ(lib.ExtEccSign(v.dev, &priv, longData.data(), 2049, &signature), SAR_INDATALENERR);

    ECCSIGNATUREBLOB byOpenSsl = OpenSslSm2Sign(key.get(), digest);
    // Whether the last argument is true or false, this valid signature verifies.
    EXPECT_EQ(lib.EccVerify(v.dev, &pub, digest.data(), 32, &byOpenSsl, true), SAR_OK);
    EXPECT_EQ(lib.EccVerify(v.dev, &pub, digest.data(), 32, &byOpenSsl, false), SAR_OK);
    byOpenSsl.s[40] ^= 1;
    EXPECT_EQ(lib.EccVerify(v.dev, &pub, digest.data(), 32, &byOpenSsl, false), kStatusBase | 0x001A);
    EXPECT_EQ(lib.EccVerify(v.dev, nullptr, digest.data(), 32, &byOpenSsl, false), SAR_INDATAERR);
    // With the signature still tampered, a bit length of 512 gives the invalid-parameter status
    // rather than the failed-verification one. So the bit length is checked before the signature.
    pub.BitLen = 512;
    EXPECT_EQ(lib.EccVerify(v.dev, &pub, digest.data(), 32, &byOpenSsl, false), SAR_INVALIDPARAMERR);
}

// A signature from the container's own key verifies through the external-key call, using the
// public blob GenEccKeyPair returned. One changed digest bit makes it fail.
TEST_F(EccKeys, ContainerSignatureVerifiesOnTheToken) {
    HCONTAINER c = v.NewContainer(app, "Sign");
    ECCPUBLICKEYBLOB pub{};
    ASSERT_EQ(lib.GenEccKeyPair(c, kSm2Sign, &pub), SAR_OK);
    Bytes digest = Digest32(9);
    ECCSIGNATUREBLOB signature{};
    ASSERT_EQ(lib.EccSignData(c, digest.data(), 32, &signature), SAR_OK);
    EXPECT_EQ(lib.EccVerify(v.dev, &pub, digest.data(), 32, &signature, false), SAR_OK);
    digest[0] ^= 1;
    EXPECT_EQ(lib.EccVerify(v.dev, &pub, digest.data(), 32, &signature, false), kStatusBase | 0x001A);
}

// --- Key agreement ------------------------------------------------------------------------------

using Group = UniqueResource<EC_GROUP*, EC_GROUP_free>;
using Point = UniqueResource<EC_POINT*, EC_POINT_free>;

// Left-pads to 32 bytes, the width every coordinate and curve parameter takes in Z and in the KDF
// input. All values here are below 2^256, so they always fit.
Bytes Pad32(const BIGNUM* n) {
    Bytes out(32);
    BN_bn2binpad(n, out.data(), 32);
    return out;
}

Bytes Sm3(const Bytes& in) {
    Bytes out(32);
    unsigned int n = 0;
    // SM3 always writes 32 bytes, so n is not read.
    EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_sm3(), nullptr);
    return out;
}

// Z = SM3(ENTL || ID || a || b || xG || yG || xP || yP), where ENTL is the ID's length in bits as
// two big-endian bytes. A 12-byte ID gives 96 bits, written 0x00 0x60. The curve constants come
// from OpenSSL's SM2 group.
Bytes ZOf(const ECCPUBLICKEYBLOB& pub, const std::string& id) {
    Group group(EC_GROUP_new_by_curve_name(NID_sm2));
    UniqueBignum a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
    EC_GROUP_get_curve(group.get(), nullptr, a.get(), b.get(), nullptr);
    EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx.get(), gy.get(),
                                    nullptr);
    Bytes in = {uint8_t((id.size() * 8) >> 8), uint8_t(id.size() * 8)};
    in.insert(in.end(), id.begin(), id.end());
    for (const BIGNUM* n : {a.get(), b.get(), gx.get(), gy.get()}) in = Cat(in, Pad32(n));
    // Coordinates are the right-aligned last 32 bytes of each 64-byte blob field.
    in.insert(in.end(), pub.XCoordinate + 32, pub.XCoordinate + 64);
    in.insert(in.end(), pub.YCoordinate + 32, pub.YCoordinate + 64);
    return Sm3(in);
}

// Builds the group point from the blob's right-aligned coordinates.
Point PointOf(const EC_GROUP* g, const ECCPUBLICKEYBLOB& pub) {
    UniqueBignum x(BN_bin2bn(pub.XCoordinate + 32, 32, nullptr)),
        y(BN_bin2bn(pub.YCoordinate + 32, 32, nullptr));
    Point p(EC_POINT_new(g));
    EC_POINT_set_affine_coordinates(g, p.get(), x.get(), y.get(), nullptr);
    return p;
}

// x̄ = 2^127 + (x mod 2^127).
UniqueBignum XBar(const ECCPUBLICKEYBLOB& pub) {
    UniqueBignum x(BN_bin2bn(pub.XCoordinate + 32, 32, nullptr));
    // Keeping the low 127 bits gives x mod 2^127, and setting bit 127 adds 2^127. An x whose low
    // 127 bits are 5 yields 2^127 + 5.
    BN_mask_bits(x.get(), 127);
    BN_set_bit(x.get(), 127);
    return x;
}

// The responder's key of the SM2 key exchange, 16 bytes: V = (dB + x̄B·rB)(PA + x̄A·RA),
// K = KDF(xV || yV || ZA || ZB).
Bytes ResponderKey(EVP_PKEY* own, EVP_PKEY* ownTemp, const ECCPUBLICKEYBLOB& sponsor,
                   const ECCPUBLICKEYBLOB& sponsorTemp, const Bytes& zA, const Bytes& zB) {
    Group group(EC_GROUP_new_by_curve_name(NID_sm2));
    const EC_GROUP* g = group.get();
    UniqueBnCtx ctx(BN_CTX_new());
    // Both private scalars as 32 big-endian bytes: d the static key, r the temporary one.
    const Bytes d = BnParam(own, OSSL_PKEY_PARAM_PRIV_KEY, 32),
                r = BnParam(ownTemp, OSSL_PKEY_PARAM_PRIV_KEY, 32);
    UniqueBignum bd(BN_bin2bn(d.data(), 32, nullptr)), br(BN_bin2bn(r.data(), 32, nullptr)), t(BN_new());
    UniqueBignum xB = XBar(EccBlobOf(ownTemp)), xA = XBar(sponsorTemp);
    // t = (dB + x̄B·rB) mod n, where n is the group order.
    BN_mod_mul(t.get(), xB.get(), br.get(), EC_GROUP_get0_order(g), ctx.get());
    BN_mod_add(t.get(), t.get(), bd.get(), EC_GROUP_get0_order(g), ctx.get());
    Point pa = PointOf(g, sponsor), ra = PointOf(g, sponsorTemp), v(EC_POINT_new(g));
    // x̄A·RA comes first, then PA is added, then the sum is multiplied by t. SM2's cofactor is 1,
    // so there is no cofactor step.
    EC_POINT_mul(g, v.get(), nullptr, ra.get(), xA.get(), ctx.get());
    EC_POINT_add(g, v.get(), v.get(), pa.get(), ctx.get());
    EC_POINT_mul(g, v.get(), nullptr, v.get(), t.get(), ctx.get());
    UniqueBignum vx(BN_new()), vy(BN_new());
    EC_POINT_get_affine_coordinates(g, v.get(), vx.get(), vy.get(), ctx.get());
    const Bytes z = Cat(Cat(Cat(Pad32(vx.get()), Pad32(vy.get())), zA), zB);
    // The KDF's first block is SM3 of Z with a 32-bit big-endian counter of 1. Its 32 bytes exceed
    // the 16 a 128-bit key needs, so one block suffices.
    const Bytes block = Sm3(Cat(z, {0, 0, 0, 1}));
    return Bytes(block.begin(), block.begin() + 16);
}

// Both ends run on the token first, then OpenSSL plays the responder, and last a container without
// keys is refused.
TEST_F(EccKeys, AgreementGivesBothSidesTheKeyOpenSslComputes) {
    HCONTAINER sponsorContainer = v.NewContainer(app, "Alice");
    HCONTAINER responderContainer = v.NewContainer(app, "Bob");
    UniquePkey sponsorKey = ContainerWithPair(sponsorContainer);
    UniquePkey responderKey = ContainerWithPair(responderContainer);
    const std::string alice = "alice@norqal", bob = "bob@norqal";
    // IDs go as raw bytes with their lengths and no terminator. The cast only meets the non-const
    // parameter type.
    auto id = [](const std::string& s) { return reinterpret_cast<BYTE_SKF*>(const_cast<char*>(s.data())); };

    // Token and token: both ends of one agreement encrypt alike.
    ECCPUBLICKEYBLOB sponsorTemp{}, responderTemp{};
    void* agreement = nullptr;
    // The sponsor's step fills its temporary public key and returns an agreement handle that
    // GenerateKeyWithEcc later finishes.
    ASSERT_EQ(lib.GenerateAgreementData(sponsorContainer, kSm4Ecb, &sponsorTemp, id(alice),
                                        ULONG(alice.size()), &agreement),
              SAR_OK);
    const ECCPUBLICKEYBLOB sponsorPub = EccBlobOf(sponsorKey.get()),
                           responderPub = EccBlobOf(responderKey.get());
    void* responderSession = nullptr;
    // The responder receives the sponsor's static and temporary keys and both IDs. In one call it
    // fills its own temporary key and makes its session key.
    ASSERT_EQ(lib.GenerateAgreementDataAndKey(responderContainer, kSm4Ecb, &sponsorPub, &sponsorTemp,
                                              &responderTemp, id(bob), ULONG(bob.size()), id(alice),
                                              ULONG(alice.size()), &responderSession),
              SAR_OK);
    void* sponsorSession = nullptr;
    ASSERT_EQ(lib.GenerateKeyWithEcc(agreement, &responderPub, &responderTemp, id(bob), ULONG(bob.size()),
                                     &sponsorSession),
              SAR_OK);
    // Session keys are handles, so they are compared by encrypting the same block with each.
    const Bytes tokenCipher = v.EncryptOnToken(sponsorSession, kBlock);
    ASSERT_EQ(tokenCipher.size(), 16u);
    EXPECT_EQ(v.EncryptOnToken(responderSession, kBlock), tokenCipher);
    void* again = nullptr;
    // The handle is used up: a second GenerateKeyWithEcc on it is refused.
    EXPECT_EQ(
        lib.GenerateKeyWithEcc(agreement, &responderPub, &responderTemp, id(bob), ULONG(bob.size()), &again),
        kStatusBase | 0x6A82)
        << "an agreement is used once";
    EXPECT_EQ(lib.CloseHandle(agreement), SAR_OK);

    // OpenSSL as the responder: its key is the one the sponsor's token agrees on.
    UniquePkey peer = OpenSslSm2Key(), peerTemp = OpenSslSm2Key();
    // A new agreement. sponsorTemp is overwritten with this one's temporary key, which
    // ResponderKey then uses.
    ASSERT_EQ(lib.GenerateAgreementData(sponsorContainer, kSm4Ecb, &sponsorTemp, id(alice),
                                        ULONG(alice.size()), &agreement),
              SAR_OK);
    const ECCPUBLICKEYBLOB peerPub = EccBlobOf(peer.get()), peerTempPub = EccBlobOf(peerTemp.get());
    // ZA pairs the sponsor's key with the sponsor's ID, and ZB the peer's key with the responder's
    // ID: the same IDs the token is given.
    const Bytes expected = ResponderKey(peer.get(), peerTemp.get(), sponsorPub, sponsorTemp,
                                        ZOf(sponsorPub, alice), ZOf(peerPub, bob));
    ASSERT_EQ(lib.GenerateKeyWithEcc(agreement, &peerPub, &peerTempPub, id(bob), ULONG(bob.size()),
                                     &sponsorSession),
              SAR_OK);
    EXPECT_EQ(v.EncryptOnToken(sponsorSession, kBlock), OpenSslSm4Ecb(expected.data(), kBlock, false));

    // A container without an encryption key pair takes no part.
    HCONTAINER bare = v.NewContainer(app, "Bare");
    EXPECT_EQ(
        lib.GenerateAgreementData(bare, kSm4Ecb, &sponsorTemp, id(alice), ULONG(alice.size()), &agreement),
        SAR_KEYNOTFOUNTERR);
}

}  // namespace
}  // namespace nqx::skf::test
