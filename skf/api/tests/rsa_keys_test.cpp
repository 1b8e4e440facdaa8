// RSA key pairs of containers against the virtual token through the real link: the provider's raw
// exchange through SKF_Transmit and the library's own layout, signatures, imports and the
// operations with keys the caller holds. Every result is checked with OpenSSL in the test.
#include <gtest/gtest.h>

#include <cstring>

#include "openssl_keys.h"
#include "temp_folder.h"
#include "virtual_gm.h"

namespace nqx::skf::test {
namespace {

// Fixture for the RSA tests: a virtual token reached through the library, with an application
// whose user PIN is verified; ClearSecureState in the tests below makes private-key operations
// fail with a status of their own.
class RsaKeys : public ::testing::Test {
protected:
    RsaKeys() { app = v.LoggedInApp(); }
    // Uses EXPECT, so on failure the test goes on with a zeroed record; p1 defaults to 1, the
    // value every successful generation here uses.
    RSAPUBLICKEYBLOB Generate(HCONTAINER c, ULONG bits, uint8_t p1 = 1) {
        RSAPUBLICKEYBLOB blob{};
        EXPECT_EQ(lib.GenRsaKeyPair(c, bits, p1, &blob), SAR_OK);
        return blob;
    }
    // The exchange as the provider builds it: 80 5C kind 00, Lc n + 8, Le 0, the ids read from
    // the container record, the operation (u32), the block.
    static Bytes ProviderCommand(HCONTAINER c, uint8_t kind, uint32_t operation, const Bytes& block) {
        // The container handle points at the library's record, whose bytes 64 to 67 hold two
        // 2-byte ids; the command puts bytes 66 and 67 first. Lc goes low byte first: a 128-byte
        // block gives 136, bytes 88 00, and a 256-byte block gives 264, bytes 08 01.
        const auto* record = static_cast<const uint8_t*>(c);
        const uint16_t lc = uint16_t(block.size() + 8);
        Bytes cmd = {0x80, 0x5C, kind, 0, uint8_t(lc), uint8_t(lc >> 8), 0, 0};
        cmd.insert(cmd.end(), record + 66, record + 68);
        cmd.insert(cmd.end(), record + 64, record + 66);
        cmd.insert(cmd.end(), {uint8_t(operation), 0, 0, 0});
        cmd.insert(cmd.end(), block.begin(), block.end());
        return cmd;
    }
    // The answer buffer offers 516 bytes each time; length comes back as the answer's size, and
    // the resize caps it at 516, so a larger reported size cannot grow the vector.
    ULONG Transmit(const Bytes& cmd, Bytes* answer) {
        answer->assign(516, 0);
        ULONG length = ULONG(answer->size());
        const ULONG result =
            lib.Transmit(v.dev, const_cast<uint8_t*>(cmd.data()), ULONG(cmd.size()), answer->data(), &length);
        answer->resize(std::min<size_t>(length, 516));
        return result;
    }

    // v must be declared before lib, which binds to v's library when members are initialised in
    // declaration order.
    VirtualGm v;
    SkfLibrary& lib = v.lib;
    HAPPLICATION app = nullptr;
};

// Runs once per key size; k, the modulus length in bytes, is 128 or 256.
TEST_F(RsaKeys, ProviderExchangeThroughTransmitSignsAndDecryptsInBothLayouts) {
    for (ULONG bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        HCONTAINER c = v.NewContainer(app, "Rsa" + std::to_string(bits));
        const RSAPUBLICKEYBLOB blob = Generate(c, bits);
        ASSERT_EQ(blob.BitLen, bits);
        const size_t k = bits / 8;
        UniquePkey pub = RsaFromBlob(blob);
        ASSERT_TRUE(pub);

        // Signing: the provider pads the DigestInfo itself; any verifier accepts the result.
        const Bytes message = {'n', 'o', 'r', 'q', 'a', 'l'};
        // The full type 1 block is built here, because the provider's exchange takes a padded
        // block of exactly k bytes.
        const Bytes block = Type1Block(Sha256DigestInfo(message), k);
        Bytes signature;
        // Kind 1 with operation 1 signs with the signature key pair; the answer is the raw private
        // operation on the block, k bytes.
        ASSERT_EQ(Transmit(ProviderCommand(c, 1, 1, block), &signature), SAR_OK);
        ASSERT_EQ(signature.size(), k);
        EXPECT_TRUE(OpenSslVerifiesSha256(pub.get(), message, signature));
        // A wrong message must fail, so a verifier that accepts everything would be caught.
        EXPECT_FALSE(OpenSslVerifiesSha256(pub.get(), {'x'}, signature)) << "the check can fail";

        // The library's own layout (parameter byte and a zero byte) gives the same signature.
        Bytes viaLibrary(256);
        // 256 bytes fit either key size, and length comes back as k.
        ULONG length = ULONG(viaLibrary.size());
        ASSERT_EQ(
            lib.ExtKeyOperation(c, 1, 1, 0, block.data(), ULONG(block.size()), viaLibrary.data(), &length),
            SAR_OK);
        viaLibrary.resize(length);
        EXPECT_EQ(viaLibrary, signature);

        // Decryption of OpenSSL's ciphertext: the whole type 2 block comes back.
        const Bytes secret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        // OpenSSL encrypts to the signature key with random type 2 padding, so the ciphertext
        // changes every run but the block framing does not.
        const Bytes cipher = OpenSslRsaEncrypt(pub.get(), secret);
        Bytes plainBlock;
        // Operation 0 decrypts without removing the padding, so only the 00 02 start and the last
        // 17 bytes, the 00 separator and the 16-byte secret, are fixed; the random nonzero bytes
        // between them are not checked.
        ASSERT_EQ(Transmit(ProviderCommand(c, 1, 0, cipher), &plainBlock), SAR_OK);
        ASSERT_EQ(plainBlock.size(), k);
        EXPECT_EQ(plainBlock[0], 0);
        EXPECT_EQ(plainBlock[1], 2);
        EXPECT_EQ(Bytes(plainBlock.end() - 17, plainBlock.end()), Cat({0}, secret));
        // Reset because the signing call above set length to k.
        length = 256;
        ASSERT_EQ(
            lib.ExtKeyOperation(c, 0, 1, 0, cipher.data(), ULONG(cipher.size()), viaLibrary.data(), &length),
            SAR_OK);
        EXPECT_EQ(Bytes(viaLibrary.begin(), viaLibrary.begin() + length), plainBlock);
    }
}

// Each case changes one thing in an otherwise valid signing command for a 1024-bit key.
TEST_F(RsaKeys, ProviderExchangeRefusals) {
    HCONTAINER c = v.NewContainer(app, "Rsa");
    const RSAPUBLICKEYBLOB blob = Generate(c, 1024);
    const Bytes block = Type1Block(Sha256DigestInfo({1}), 128);
    Bytes answer;
    struct Case {
        const char* what;
        Bytes cmd;
        ULONG result;
    };
    // Same length and content as the valid block, with only the marker byte changed to 2.
    Bytes typeTwo = block;
    typeTwo[1] = 2;
    // For the last case, 128 bytes of FF are 2^1024 − 1, which no 1024-bit modulus exceeds, so the
    // value is not below n.
    const Case cases[] = {
        {"not a type 1 block for a signature", ProviderCommand(c, 1, 1, typeTwo), SAR_INDATAERR},
        {"block shorter than the modulus", ProviderCommand(c, 1, 1, Bytes(block.begin(), block.end() - 1)),
         SAR_INDATALENERR},
        {"unknown operation", ProviderCommand(c, 1, 7, block), SAR_INVALIDPARAMERR},
        {"no exchange key pair", ProviderCommand(c, 0, 1, block), SAR_KEYNOTFOUNTERR},
        {"block above the modulus", ProviderCommand(c, 1, 0, Bytes(128, 0xFF)), SAR_INDATAERR},
    };
    for (const Case& test : cases) EXPECT_EQ(Transmit(test.cmd, &answer), test.result) << test.what;

    // A caller's buffer too small for the answer gets its length and no bytes.
    Bytes small(100, 0xEE);
    ULONG length = ULONG(small.size());
    const Bytes cmd = ProviderCommand(c, 1, 1, block);
    EXPECT_EQ(lib.Transmit(v.dev, const_cast<uint8_t*>(cmd.data()), ULONG(cmd.size()), small.data(), &length),
              SAR_BUFFER_TOO_SMALL);
    // 128 is the signature size of the 1024-bit key, more than the 100 bytes offered.
    EXPECT_EQ(length, 128u);
    EXPECT_EQ(small, Bytes(100, 0xEE));

    // Dropping the verified PIN makes the same command fail with a token status.
    ASSERT_EQ(lib.ClearSecureState(app), SAR_OK);
    EXPECT_EQ(Transmit(cmd, &answer), kStatusBase | 0x002D) << "the private key needs the user";
    (void)blob;
}

}  // namespace
}  // namespace nqx::skf::test

namespace nqx::skf::test {
namespace {

// Runs per key size, checking the record's layout, the export, signing and the token's own
// verification.
TEST_F(RsaKeys, KeyPairsSignWhatOpenSslVerifiesAndExportTheirRealLength) {
    for (ULONG bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        HCONTAINER c = v.NewContainer(app, "Sign" + std::to_string(bits));
        ULONG length = 0;
        // Before any pair exists the export is refused, even as a size query.
        EXPECT_EQ(lib.ExportPublicKey(c, 1, nullptr, &length), SAR_KEYNOTFOUNTERR) << "keyless container";
        const RSAPUBLICKEYBLOB blob = Generate(c, bits);
        const size_t m = bits / 8;
        EXPECT_EQ(blob.AlgID, 0x00010000u);
        // The bytes in front of the m used are zero and the first used byte is not, so the modulus
        // has the full bit length.
        EXPECT_EQ(Bytes(blob.Modulus, blob.Modulus + 256 - m), Bytes(256 - m, 0)) << "right-aligned";
        EXPECT_NE(blob.Modulus[256 - m], 0);
        // 00 01 00 01 is 65537.
        EXPECT_EQ(Bytes(blob.PublicExponent, blob.PublicExponent + 4), (Bytes{0, 1, 0, 1}));
        ULONG type = 0;
        ASSERT_EQ(lib.GetContainerType(c, &type), SAR_OK);
        EXPECT_EQ(type, 1u);

        RSAPUBLICKEYBLOB exported{};
        length = sizeof exported;
        ASSERT_EQ(lib.ExportPublicKey(c, 1, reinterpret_cast<BYTE_SKF*>(&exported), &length), SAR_OK);
        // The reported length is 268 for both 1024 and 2048 bits, because the modulus field is 256
        // bytes whatever the key size.
        EXPECT_EQ(length, 268u);
        EXPECT_EQ(std::memcmp(&exported, &blob, sizeof blob), 0);
        // Kind 0 names the exchange pair, which this container does not have.
        EXPECT_EQ(lib.ExportPublicKey(c, 0, reinterpret_cast<BYTE_SKF*>(&exported), &length),
                  SAR_KEYNOTFOUNTERR)
            << "no exchange key pair";

        const Bytes message(300, 0x42);
        const Bytes digestInfo = Sha256DigestInfo(message);
        // With no buffer the size query reports 256 even for a 1024-bit key; the real call then
        // sets length to m, 128 or 256.
        ASSERT_EQ(lib.RsaSignData(c, digestInfo.data(), ULONG(digestInfo.size()), nullptr, &length), SAR_OK);
        EXPECT_EQ(length, 256u);
        Bytes signature(256);
        length = ULONG(signature.size());
        ASSERT_EQ(lib.RsaSignData(c, digestInfo.data(), ULONG(digestInfo.size()), signature.data(), &length),
                  SAR_OK);
        signature.resize(length);
        EXPECT_EQ(signature.size(), m);
        UniquePkey pub = RsaFromBlob(blob);
        // OpenSSL hashes the message itself and compares with the DigestInfo it recovers from the
        // signature, so this also checks that the token kept the DigestInfo intact.
        EXPECT_TRUE(OpenSslVerifiesSha256(pub.get(), message, signature));
        // And the token verifies its own signature, refusing a changed one.
        EXPECT_EQ(lib.RsaVerify(v.dev, &blob, digestInfo.data(), ULONG(digestInfo.size()), signature.data(),
                                ULONG(signature.size())),
                  SAR_OK);
        // One flipped bit must turn the token's answer into a failure status.
        signature[5] ^= 0x10;
        EXPECT_EQ(lib.RsaVerify(v.dev, &blob, digestInfo.data(), ULONG(digestInfo.size()), signature.data(),
                                ULONG(signature.size())),
                  kStatusBase | 0x001A);
    }
}

// OpenSSL's signature verifies on the token; the token refuses what does not match.
TEST_F(RsaKeys, TokenVerifiesOpenSslSignatures) {
    // The key is OpenSSL's, so the token checks a signature it did not make; its record comes from
    // RsaBlobOf.
    UniquePkey key = OpenSslRsaKey(2048);
    ASSERT_TRUE(key);
    RSAPUBLICKEYBLOB blob = RsaBlobOf(key.get());
    const Bytes message = {'s', 'i', 'g', 'n', 'e', 'd'};
    const Bytes signature = OpenSslSignSha256(key.get(), message);
    const Bytes digestInfo = Sha256DigestInfo(message);
    // RsaVerify takes a non-const record, hence the const_cast of the record passed by reference.
    auto verify = [&](const RSAPUBLICKEYBLOB& k, const Bytes& data, const Bytes& sig) {
        return lib.RsaVerify(v.dev, const_cast<RSAPUBLICKEYBLOB*>(&k), data.data(), ULONG(data.size()),
                             sig.data(), ULONG(sig.size()));
    };
    EXPECT_EQ(verify(blob, digestInfo, signature), SAR_OK);
    // A different message's DigestInfo fails on the token, and a signature one byte short fails
    // with a different status.
    EXPECT_EQ(verify(blob, Sha256DigestInfo({'o', 't', 'h', 'e', 'r'}), signature), kStatusBase | 0x001A);
    EXPECT_EQ(verify(blob, digestInfo, Bytes(signature.begin(), signature.end() - 1)), kStatusBase | 0x0010);
    RSAPUBLICKEYBLOB odd = blob;
    // 1536 bits is neither 1024 nor 2048, the sizes generated in these tests, and the library
    // refuses it itself.
    odd.BitLen = 1536;
    EXPECT_EQ(verify(odd, digestInfo, signature), SAR_INVALIDPARAMERR) << "refused before a field is read";
}

TEST_F(RsaKeys, KeyKindsAndSizesAreEnforced) {
    HCONTAINER c = v.NewContainer(app, "Sm2");
    ECCPUBLICKEYBLOB ecc{};
    // The first container gets an SM2 pair, after which an RSA pair is refused.
    ASSERT_EQ(lib.GenEccKeyPair(c, 0x00020100, &ecc), SAR_OK);
    RSAPUBLICKEYBLOB blob{};
    EXPECT_EQ(lib.GenRsaKeyPair(c, 1024, 1, &blob), kStatusBase | 0x0006) << "one kind per container";
    HCONTAINER r = v.NewContainer(app, "Rsa");
    // 4096 bits is refused by the library; p1 = 2 gets a token status instead.
    EXPECT_EQ(lib.GenRsaKeyPair(r, 4096, 1, &blob), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib.GenRsaKeyPair(r, 1024, 2, &blob), kStatusBase | 0x6A86);
    // 118 bytes is one more than a 1024-bit key can sign: 128 − 11 = 117.
    const Bytes data(118, 1);
    Bytes signature(256);
    ULONG length = 256;
    // Before generation the container has no pair, so even over-long data gets the missing-key
    // error first.
    EXPECT_EQ(lib.RsaSignData(r, data.data(), ULONG(data.size()), signature.data(), &length),
              SAR_KEYNOTFOUNTERR);
    Generate(r, 1024);
    EXPECT_EQ(lib.RsaSignData(r, data.data(), ULONG(data.size()), signature.data(), &length),
              kStatusBase | 0x0010)
        << "more than the modulus less 11 bytes";
    // 117 bytes is within the limit, but a 100-byte buffer cannot hold the 128-byte signature, so
    // the call reports 128.
    length = 100;
    EXPECT_EQ(lib.RsaSignData(r, data.data(), 117, signature.data(), &length), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 128u);
    ASSERT_EQ(lib.ClearSecureState(app), SAR_OK);
    // After the PIN state is cleared, generating a pair also needs the user.
    EXPECT_EQ(lib.GenRsaKeyPair(r, 1024, 1, &blob), kStatusBase | 0x002D);
}

// The first token is destroyed at the end of its block, so its state is in the file when the
// second token opens it.
TEST(RsaKeyState, KeyPairsSurviveARestartOfTheToken) {
    const nqx::test::TempFolder folder;
    const std::string path = (folder / "gm-rsa.bin").string();
    RSAPUBLICKEYBLOB blob{};
    {
        VirtualGm v(path);
        HCONTAINER c = v.NewContainer(v.LoggedInApp(), "Kept");
        ASSERT_EQ(v.lib.GenRsaKeyPair(c, 1024, 1, &blob), SAR_OK);
    }
    VirtualGm again(path);
    // Has the reopened token take VirtualGm::kUserPin as the entered PIN, so the VerifyPin below
    // succeeds.
    again.gm->SetStandingPinEntry(vtoken::gm::PinEntry::Typed(VirtualGm::kUserPin));
    HAPPLICATION app = nullptr;
    ASSERT_EQ(again.lib.OpenApplication(again.dev, S("App"), &app), SAR_OK);
    ULONG retries = 0;
    ASSERT_EQ(again.lib.VerifyPin(app, 3, &retries), SAR_OK);
    HCONTAINER c = nullptr;
    ASSERT_EQ(again.lib.OpenContainer(app, S("Kept"), &c), SAR_OK);
    const Bytes digestInfo = Sha256DigestInfo({7});
    Bytes signature(128);
    ULONG length = 128;
    ASSERT_EQ(
        again.lib.RsaSignData(c, digestInfo.data(), ULONG(digestInfo.size()), signature.data(), &length),
        SAR_OK);
    // The public record saved before the restart verifies the signature made after it, so the same
    // pair was kept.
    UniquePkey pub = RsaFromBlob(blob);
    EXPECT_TRUE(OpenSslVerifiesSha256(pub.get(), {7}, signature));
}

}  // namespace
}  // namespace nqx::skf::test

namespace nqx::skf::test {
namespace {

// The SM4-ECB algorithm id used for every session key and import below.
constexpr ULONG kSm4Ecb = 0x401;
// Exactly one 16-byte block, so both sides can encrypt it without padding.
const Bytes kBlock = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};

// Two passes: the first, with no output, returns the length; the second writes the DER and moves p
// past it.
Bytes DerOf(EVP_PKEY* key) {
    const int n = i2d_PrivateKey(key, nullptr);
    Bytes der(static_cast<size_t>(n));
    uint8_t* p = der.data();
    i2d_PrivateKey(key, &p);
    return der;
}

// The provider's import: the DER of the exchange key, SM4-ECB with PKCS #5 padding under a fresh
// key wrapped to the signature key; the key pair then decrypts and unwraps session keys.
TEST_F(RsaKeys, EnvelopedExchangeKeyImportsAndUnwrapsSessionKeys) {
    // The signature pair is made on the token; the exchange pair comes from OpenSSL and is
    // imported encrypted.
    HCONTAINER c = v.NewContainer(app, "Pair");
    const RSAPUBLICKEYBLOB signBlob = Generate(c, 2048);
    UniquePkey signPub = RsaFromBlob(signBlob);
    UniquePkey exchange = OpenSslRsaKey(1024);
    const uint8_t wrapKey[16] = {9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2};
    // The SM4 key is wrapped to the signature public key with PKCS #1 v1.5, so the token unwraps
    // it with the signature private key.
    const Bytes wrapped = OpenSslRsaEncrypt(signPub.get(), Bytes(wrapKey, wrapKey + 16));
    // PKCS #5 padding lengthens the DER to the next multiple of 16.
    Bytes encrypted = OpenSslSm4Ecb(wrapKey, DerOf(exchange.get()), true);

    // 0x402 is not kSm4Ecb and must be refused before anything is unwrapped.
    EXPECT_EQ(lib.ImportRsaKeyPair(c, 0x402, wrapped.data(), ULONG(wrapped.size()), encrypted.data(),
                                   ULONG(encrypted.size())),
              SAR_INVALIDPARAMERR)
        << "ECB only";
    // A changed last byte alters the last decrypted block, and the token refuses the import.
    Bytes tampered = encrypted;
    tampered.back() ^= 0x5A;
    EXPECT_EQ(lib.ImportRsaKeyPair(c, kSm4Ecb, wrapped.data(), ULONG(wrapped.size()), tampered.data(),
                                   ULONG(tampered.size())),
              kStatusBase | 0x001E);
    ASSERT_EQ(lib.ImportRsaKeyPair(c, kSm4Ecb, wrapped.data(), ULONG(wrapped.size()), encrypted.data(),
                                   ULONG(encrypted.size())),
              SAR_OK);
    RSAPUBLICKEYBLOB exported{};
    ULONG length = sizeof exported;
    ASSERT_EQ(lib.ExportPublicKey(c, 0, reinterpret_cast<BYTE_SKF*>(&exported), &length), SAR_OK);
    // The exported exchange record must match OpenSSL's record of the same key byte for byte.
    const RSAPUBLICKEYBLOB expected = RsaBlobOf(exchange.get());
    EXPECT_EQ(std::memcmp(&exported, &expected, sizeof expected), 0);

    // The exchange key decrypts through the raw exchange (key kind 0).
    const Bytes secret = {0xAA, 0xBB, 0xCC};
    const Bytes cipher = OpenSslRsaEncrypt(exchange.get(), secret);
    Bytes block;
    // Kind 0 is the imported exchange pair and operation 0 decrypts; the block ends with the 00
    // separator and the three secret bytes.
    ASSERT_EQ(Transmit(ProviderCommand(c, 0, 0, cipher), &block), SAR_OK);
    EXPECT_EQ(Bytes(block.end() - 4, block.end()), (Bytes{0, 0xAA, 0xBB, 0xCC}));

    // A session key wrapped by OpenSSL to the exchange key imports and encrypts as OpenSSL does.
    const uint8_t session[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219};
    // This time the session key is wrapped to the exchange key, which ImportSessionKey unwraps
    // with.
    const Bytes wrappedSession = OpenSslRsaEncrypt(exchange.get(), Bytes(session, session + 16));
    void* key = nullptr;
    ASSERT_EQ(lib.ImportSessionKey(c, kSm4Ecb, wrappedSession.data(), ULONG(wrappedSession.size()), &key),
              SAR_OK);
    // One block under the imported key must equal OpenSSL's SM4-ECB of the same block under the
    // same key.
    EXPECT_EQ(v.EncryptOnToken(key, kBlock), OpenSslSm4Ecb(session, kBlock, false));
    EXPECT_EQ(lib.CloseHandle(key), SAR_OK);
    Bytes bad = wrappedSession;
    // A flipped byte garbles the whole decrypted block, and the import is refused.
    bad[10] ^= 1;
    EXPECT_EQ(lib.ImportSessionKey(c, kSm4Ecb, bad.data(), ULONG(bad.size()), &key), kStatusBase | 0x0019);
}

// A session key the token makes, wrapped to OpenSSL's public key, unwraps there to the key the
// token encrypts with.
TEST_F(RsaKeys, SessionKeyExportedUnderAnRsaKeyUnwrapsWithOpenSsl) {
    // The peer pair is OpenSSL's; the container has no pair of its own and the export still
    // succeeds.
    HCONTAINER c = v.NewContainer(app, "Export");
    UniquePkey peer = OpenSslRsaKey(2048);
    RSAPUBLICKEYBLOB peerBlob = RsaBlobOf(peer.get());
    ULONG length = 0;
    void* key = nullptr;
    // With a null buffer the call only reports 256, the 2048-bit peer's block size, and makes no
    // key.
    ASSERT_EQ(lib.RsaExportSessionKey(c, kSm4Ecb, &peerBlob, nullptr, &length, &key), SAR_OK);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(key, nullptr) << "a size query makes no key";
    Bytes wrapped(256);
    ASSERT_EQ(lib.RsaExportSessionKey(c, kSm4Ecb, &peerBlob, wrapped.data(), &length, &key), SAR_OK);
    // OpenSSL removes the padding, leaving the 16-byte session key.
    const Bytes session = OpenSslRsaDecrypt(peer.get(), wrapped);
    ASSERT_EQ(session.size(), 16u);
    EXPECT_EQ(v.EncryptOnToken(key, kBlock), OpenSslSm4Ecb(session.data(), kBlock, false));
    const auto* record = static_cast<const uint8_t*>(key);
    // Bytes 11 to 14 of the key record must equal the container record's bytes 64 to 67, the ids
    // ProviderCommand reads.
    EXPECT_EQ(std::memcmp(record + 11, static_cast<const uint8_t*>(c) + 64, 4), 0) << "the container's ids";
    EXPECT_EQ(lib.CloseHandle(key), SAR_OK);
    void* other = nullptr;
    EXPECT_EQ(lib.RsaExportSessionKey(c, 0x101, &peerBlob, wrapped.data(), &length, &other),
              kStatusBase | 0x0003)
        << "SM1 is not supported";
}

}  // namespace
}  // namespace nqx::skf::test

namespace nqx::skf::test {
namespace {

// Imports the record's numbers as a full OpenSSL key pair. n and d are right-aligned in 256-byte
// fields, the primes and CRT values in 128-byte fields with h = m / 2 bytes taken from the back:
// for 1024 bits m is 128 and h is 64, so Prime1 is read from byte 64. kept holds each BIGNUM until
// PkeyFromParams has turned the builder into parameters, because the builder only refers to them.
UniquePkey PrivateFromBlob(const RSAPRIVATEKEYBLOB& blob) {
    const size_t m = blob.BitLen / 8, h = m / 2;
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    std::vector<UniqueBignum> kept;
    const std::tuple<const char*, const uint8_t*, size_t> rows[] = {
        {OSSL_PKEY_PARAM_RSA_N, blob.Modulus + 256 - m, m},
        {OSSL_PKEY_PARAM_RSA_E, blob.PublicExponent, 4},
        {OSSL_PKEY_PARAM_RSA_D, blob.PrivateExponent + 256 - m, m},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, blob.Prime1 + 128 - h, h},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, blob.Prime2 + 128 - h, h},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, blob.Prime1Exponent + 128 - h, h},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, blob.Prime2Exponent + 128 - h, h},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, blob.Coefficient + 128 - h, h}};
    for (const auto& [name, bytes, size] : rows) {
        kept.emplace_back(BN_bin2bn(bytes, int(size), nullptr));
        OSSL_PARAM_BLD_push_BN(build.get(), name, kept.back().get());
    }
    return PkeyFromParams("RSA", EVP_PKEY_KEYPAIR, build.get());
}

// Per key size, the caller-held pair must be consistent, and the token's raw public and private
// operations must match OpenSSL's.
TEST_F(RsaKeys, ExternalKeyPairsAndRawOperationsAgreeWithOpenSsl) {
    for (ULONG bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        const size_t m = bits / 8;
        RSAPRIVATEKEYBLOB priv{};
        ASSERT_EQ(lib.GenExtRsaKey(v.dev, bits, &priv), SAR_OK);
        EXPECT_EQ(priv.BitLen, bits);
        EXPECT_EQ(priv.AlgID, 0x00010000u);
        // n = p · q, with every number right-aligned in its field.
        UniqueBignum n(BN_bin2bn(priv.Modulus + 256 - m, int(m), nullptr));
        // The whole 128-byte prime fields are read, because leading zeros do not change the value.
        UniqueBignum p(BN_bin2bn(priv.Prime1, 128, nullptr)), q(BN_bin2bn(priv.Prime2, 128, nullptr));
        UniqueBignum product(BN_new());
        UniqueBnCtx ctx(BN_CTX_new());
        ASSERT_TRUE(BN_mul(product.get(), p.get(), q.get(), ctx.get()));
        EXPECT_EQ(BN_cmp(product.get(), n.get()), 0);
        // The modulus must use exactly the requested number of bits, with its top bit set.
        EXPECT_EQ(BN_num_bits(n.get()), int(bits));

        // OpenSSL signs with the numbers; the token's raw public operation recovers the block.
        UniquePkey key = PrivateFromBlob(priv);
        ASSERT_TRUE(key);
        const Bytes message = {'e', 'x', 't'};
        const Bytes signature = OpenSslSignSha256(key.get(), message);
        // The public record is copied field by field from the private one.
        RSAPUBLICKEYBLOB pub{};
        pub.AlgID = priv.AlgID;
        pub.BitLen = priv.BitLen;
        std::memcpy(pub.Modulus, priv.Modulus, 256);
        std::memcpy(pub.PublicExponent, priv.PublicExponent, 4);
        Bytes out(m);
        ULONG length = 0;
        // With no buffer the call reports m.
        ASSERT_EQ(lib.ExtRsaPublicOp(v.dev, &pub, signature.data(), ULONG(m), nullptr, &length), SAR_OK);
        EXPECT_EQ(length, m);
        length = ULONG(m);
        // The raw public operation on OpenSSL's signature returns the whole padded block, not just
        // the DigestInfo.
        ASSERT_EQ(lib.ExtRsaPublicOp(v.dev, &pub, signature.data(), ULONG(m), out.data(), &length), SAR_OK);
        const Bytes block = Type1Block(Sha256DigestInfo(message), m);
        EXPECT_EQ(out, block);

        // And the token's raw private operation with the caller's key signs what OpenSSL verifies.
        length = ULONG(m);
        // PKCS #1 v1.5 signing is deterministic, so the raw private operation on the same block
        // must give OpenSSL's exact signature.
        ASSERT_EQ(lib.ExtRsaPrivateOp(v.dev, &priv, block.data(), ULONG(m), out.data(), &length), SAR_OK);
        EXPECT_EQ(out, signature);
        EXPECT_TRUE(OpenSslVerifiesSha256(RsaFromBlob(pub).get(), message, out));

        // One byte over the modulus is refused by the library; one byte under reaches the token
        // and gets its status.
        EXPECT_EQ(lib.ExtRsaPublicOp(v.dev, &pub, block.data(), ULONG(m) + 1, out.data(), &length),
                  SAR_INDATALENERR);
        EXPECT_EQ(lib.ExtRsaPublicOp(v.dev, &pub, block.data(), ULONG(m) - 1, out.data(), &length),
                  kStatusBase | 0x0010)
            << "the token takes whole blocks only";
    }
    RSAPRIVATEKEYBLOB priv{};
    // 4096 bits is refused as a parameter; 3000 bits, 375 bytes, is refused for the private
    // operation too.
    EXPECT_EQ(lib.GenExtRsaKey(v.dev, 4096, &priv), SAR_INVALIDPARAMERR);
    priv.BitLen = 3000;
    Bytes out(512);
    ULONG length = 512;
    EXPECT_EQ(lib.ExtRsaPrivateOp(v.dev, &priv, out.data(), 375, out.data(), &length), SAR_INVALIDPARAMERR);
}

}  // namespace
}  // namespace nqx::skf::test
