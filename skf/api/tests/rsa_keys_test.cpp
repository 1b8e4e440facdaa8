// RSA key pairs of containers against the virtual token through the real link: the provider's raw
// exchange through SKF_Transmit and the library's own layout, signatures, imports and the
// operations with keys the caller holds. Every result is checked with OpenSSL in the test.
#include <gtest/gtest.h>

#include <cstring>

#include "openssl_keys.h"
#include "virtual_gm.h"

namespace nqx::skf::test {
namespace {

class RsaKeys : public ::testing::Test {
protected:
    RsaKeys() { app = v.LoggedInApp(); }
    RSAPUBLICKEYBLOB Generate(HCONTAINER c, ULONG bits, uint8_t p1 = 1) {
        RSAPUBLICKEYBLOB blob{};
        EXPECT_EQ(lib.GenRsaKeyPair(c, bits, p1, &blob), SAR_OK);
        return blob;
    }
    // The exchange as the provider builds it: 80 5C kind 00, Lc n + 8, Le 0, the ids read from
    // the container record, the operation (u32), the block.
    static Bytes ProviderCommand(HCONTAINER c, uint8_t kind, uint32_t operation, const Bytes& block) {
        const auto* record = static_cast<const uint8_t*>(c);
        const uint16_t lc = uint16_t(block.size() + 8);
        Bytes cmd = {0x80, 0x5C, kind, 0, uint8_t(lc), uint8_t(lc >> 8), 0, 0};
        cmd.insert(cmd.end(), record + 66, record + 68);
        cmd.insert(cmd.end(), record + 64, record + 66);
        cmd.insert(cmd.end(), {uint8_t(operation), 0, 0, 0});
        cmd.insert(cmd.end(), block.begin(), block.end());
        return cmd;
    }
    ULONG Transmit(const Bytes& cmd, Bytes* answer) {
        answer->assign(516, 0);
        ULONG length = ULONG(answer->size());
        const ULONG result =
            lib.Transmit(v.dev, const_cast<uint8_t*>(cmd.data()), ULONG(cmd.size()), answer->data(), &length);
        answer->resize(std::min<size_t>(length, 516));
        return result;
    }

    VirtualGm v;
    SkfLibrary& lib = v.lib;
    HAPPLICATION app = nullptr;
};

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
        const Bytes block = Type1Block(Sha256DigestInfo(message), k);
        Bytes signature;
        ASSERT_EQ(Transmit(ProviderCommand(c, 1, 1, block), &signature), SAR_OK);
        ASSERT_EQ(signature.size(), k);
        EXPECT_TRUE(OpenSslVerifiesSha256(pub.get(), message, signature));
        EXPECT_FALSE(OpenSslVerifiesSha256(pub.get(), {'x'}, signature)) << "the check can fail";

        // The library's own layout (parameter byte and a zero byte) gives the same signature.
        Bytes viaLibrary(256);
        ULONG length = ULONG(viaLibrary.size());
        ASSERT_EQ(
            lib.ExtKeyOperation(c, 1, 1, 0, block.data(), ULONG(block.size()), viaLibrary.data(), &length),
            SAR_OK);
        viaLibrary.resize(length);
        EXPECT_EQ(viaLibrary, signature);

        // Decryption of OpenSSL's ciphertext: the whole type 2 block comes back.
        const Bytes secret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const Bytes cipher = OpenSslRsaEncrypt(pub.get(), secret);
        Bytes plainBlock;
        ASSERT_EQ(Transmit(ProviderCommand(c, 1, 0, cipher), &plainBlock), SAR_OK);
        ASSERT_EQ(plainBlock.size(), k);
        EXPECT_EQ(plainBlock[0], 0);
        EXPECT_EQ(plainBlock[1], 2);
        EXPECT_EQ(Bytes(plainBlock.end() - 17, plainBlock.end()), Cat({0}, secret));
        length = 256;
        ASSERT_EQ(
            lib.ExtKeyOperation(c, 0, 1, 0, cipher.data(), ULONG(cipher.size()), viaLibrary.data(), &length),
            SAR_OK);
        EXPECT_EQ(Bytes(viaLibrary.begin(), viaLibrary.begin() + length), plainBlock);
    }
}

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
    Bytes typeTwo = block;
    typeTwo[1] = 2;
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
    EXPECT_EQ(length, 128u);
    EXPECT_EQ(small, Bytes(100, 0xEE));

    ASSERT_EQ(lib.ClearSecureState(app), SAR_OK);
    EXPECT_EQ(Transmit(cmd, &answer), kStatusBase | 0x002D) << "the private key needs the user";
    (void)blob;
}

}  // namespace
}  // namespace nqx::skf::test
