// Random numbers, session keys, SM4 and digests through the library and the real link against the
// virtual token; every result is checked against OpenSSL computed here.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "virtual_gm.h"

namespace nqx::skf::test {
namespace {

// Algorithm ids for SetSymmKey; the SM1 and SSF33 ids are used only to show that they are refused.
constexpr ULONG kSm4Ecb = 0x401, kSm4Cbc = 0x402, kSm1Ecb = 0x101, kSsf33Cbc = 0x202;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Reference SM4 through OpenSSL; the extra 32 bytes of room cover the at most 16 bytes that
// padding adds.
Bytes OpenSslSm4(bool cbc, bool encrypt, bool padding, const uint8_t* key, const uint8_t* iv,
                 const Bytes& in) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    Bytes out(in.size() + 32);
    int n1 = 0, n2 = 0;
    EXPECT_TRUE(ctx && EVP_CipherInit_ex(ctx.get(), cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key, iv,
                                         encrypt ? 1 : 0));
    // With padding off, the input must be a whole number of 16-byte blocks, or the final step
    // fails the expectation.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    EXPECT_TRUE(EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), int(in.size())));
    EXPECT_TRUE(EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2));
    out.resize(size_t(n1 + n2));
    return out;
}

// Reference digest of the whole input in one call; the output is trimmed to the digest's real
// length.
Bytes OpenSslDigest(const EVP_MD* md, const Bytes& in) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_TRUE(EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr));
    out.resize(n);
    return out;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes out(n);
    // The bytes are deterministic and wrap mod 256; seed 3 gives 3, 34, 65, and so on.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 31 + seed);
    return out;
}

class SessionCrypto : public ::testing::Test {
protected:
    void* Key(ULONG alg = kSm4Cbc) {
        void* key = nullptr;
        EXPECT_EQ(lib.SetSymmKey(dev, keyBytes, alg, &key), SAR_OK);
        return key;
    }
    // Only CBC gets the IV and IVLen 16; ECB leaves both zero.
    BLOCKCIPHERPARAM Param(bool cbc, bool padding) {
        BLOCKCIPHERPARAM p{};
        if (cbc) {
            std::memcpy(p.IV, iv, 16);
            p.IVLen = 16;
        }
        p.PaddingType = padding ? 1 : 0;
        return p;
    }

    // The references below bind to members of v, which is declared first, so they are valid once v
    // is built; dev is a copy of v.dev taken then.
    VirtualGm v{{}, 5};
    std::shared_ptr<vtoken::VirtualToken>& token = v.token;
    link::TokenLink& link = v.link;
    SkfLibrary& lib = v.lib;
    DEVHANDLE dev = v.dev;
    uint8_t keyBytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                            0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    uint8_t iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
};

TEST_F(SessionCrypto, OneShotEncryptionMatchesOpenSslAndDecryptsBack) {
    struct Case {
        bool cbc, padding;
        size_t length;
    };
    // Padded lengths round up to the next whole block: 20 gives 32, 2048 gives 2064, 4100 gives
    // 4112, and 0 gives a single 16-byte pad block. The unpadded cases use multiples of 16.
    const Case cases[] = {{false, false, 32}, {true, false, 5008}, {true, true, 20},
                          {true, true, 2048}, {false, true, 4100}, {true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "cbc " << c.cbc << " padding " << c.padding << " n " << c.length);
        void* key = Key(c.cbc ? kSm4Cbc : kSm4Ecb);
        const Bytes plain = Pattern(c.length, uint8_t(c.length));
        const Bytes expected = OpenSslSm4(c.cbc, true, c.padding, keyBytes, iv, plain);
        ASSERT_EQ(lib.CipherInit(key, Param(c.cbc, c.padding), true), SAR_OK);
        // Sixteen bytes of room is enough, since padding adds at most one block.
        Bytes out(c.length + 16);
        ULONG length = ULONG(out.size());
        ASSERT_EQ(lib.Encrypt(key, plain.data(), ULONG(plain.size()), out.data(), &length), SAR_OK);
        out.resize(length);
        EXPECT_EQ(out, expected);
        // The same key is re-initialised for decryption before it is closed.
        if (!expected.empty()) {
            ASSERT_EQ(lib.CipherInit(key, Param(c.cbc, c.padding), false), SAR_OK);
            Bytes back(expected.size());
            length = ULONG(back.size());
            ASSERT_EQ(lib.Decrypt(key, expected.data(), ULONG(expected.size()), back.data(), &length),
                      SAR_OK);
            back.resize(length);
            EXPECT_EQ(back, plain);
        }
        EXPECT_EQ(lib.CloseHandle(key), SAR_OK);
    }
}

TEST_F(SessionCrypto, PiecewiseResultsEqualOneShotAtAwkwardSizes) {
    const Bytes plain = Pattern(5000, 3);
    const Bytes expected = OpenSslSm4(true, true, true, keyBytes, iv, plain);
    void* key = Key();
    ASSERT_EQ(lib.CipherInit(key, Param(true, true), true), SAR_OK);
    Bytes joined;
    // The first five cuts total 2782 bytes, so the last cut of 5000 is clamped to the remaining
    // 2218. The cuts straddle block edges, so each update may return fewer bytes than it was
    // given.
    const size_t cuts[] = {1, 15, 17, 2049, 700, 5000};
    size_t at = 0;
    for (size_t cut : cuts) {
        const size_t n = std::min(cut, plain.size() - at);
        // There are 32 bytes of room beyond n, for a partial block carried over from an earlier
        // call.
        Bytes out(n + 32);
        ULONG length = ULONG(out.size());
        ASSERT_EQ(lib.EncryptUpdate(key, plain.data() + at, ULONG(n), out.data(), &length), SAR_OK);
        joined.insert(joined.end(), out.begin(), out.begin() + length);
        at += n;
    }
    Bytes tail(32);
    ULONG length = ULONG(tail.size());
    // 5000 bytes is 312 blocks plus 8, so the final step pads to a total of 5008.
    ASSERT_EQ(lib.EncryptFinal(key, tail.data(), &length), SAR_OK);
    joined.insert(joined.end(), tail.begin(), tail.begin() + length);
    EXPECT_EQ(joined, expected);

    // And back, in pieces that cut blocks.
    ASSERT_EQ(lib.CipherInit(key, Param(true, true), false), SAR_OK);
    Bytes plainBack;
    for (size_t done = 0; done < expected.size();) {
        // 5008 is cut into 2500, 2500 and 8; 2500 is not a multiple of 16.
        const size_t n = std::min<size_t>(2500, expected.size() - done);
        Bytes out(n + 32);
        length = ULONG(out.size());
        ASSERT_EQ(lib.DecryptUpdate(key, expected.data() + done, ULONG(n), out.data(), &length), SAR_OK);
        plainBack.insert(plainBack.end(), out.begin(), out.begin() + length);
        done += n;
    }
    length = ULONG(tail.size());
    // The final step strips the padding, bringing the total back to 5000.
    ASSERT_EQ(lib.DecryptFinal(key, tail.data(), &length), SAR_OK);
    plainBack.insert(plainBack.end(), tail.begin(), tail.begin() + length);
    EXPECT_EQ(plainBack, plain);
}

TEST_F(SessionCrypto, RefusalsAndLengthRules) {
    void* key = Key();
    const Bytes data = Pattern(40, 1);
    ULONG length = 0;
    // Size queries send nothing and report the estimates.
    ASSERT_EQ(lib.Encrypt(key, data.data(), 20, nullptr, &length), SAR_OK);
    EXPECT_EQ(length, 32u);
    ASSERT_EQ(lib.EncryptUpdate(key, data.data(), 20, nullptr, &length), SAR_OK);
    // The piecewise estimate for the same 20 bytes is larger than the one-shot estimate.
    EXPECT_EQ(length, 48u);
    // Fifteen bytes is not a whole block, so even a size query is refused.
    EXPECT_EQ(lib.Decrypt(key, data.data(), 15, nullptr, &length), SAR_INDATAERR);
    EXPECT_EQ(lib.DecryptUpdate(nullptr, data.data(), 16, nullptr, &length), SAR_FAIL);

    // Order: no operation started.
    Bytes out(64);
    length = ULONG(out.size());
    // The refusal comes back as kStatusBase combined with a status code, not as a SAR_ constant.
    EXPECT_EQ(lib.Encrypt(key, data.data(), 32, out.data(), &length), kStatusBase | 0x6985);
    // A buffer too small for the padded result is refused before anything is sent.
    ASSERT_EQ(lib.CipherInit(key, Param(true, true), true), SAR_OK);
    length = 32;
    // With padding, 32 bytes needs 48, which is a full pad block more, and the needed length is
    // written back.
    EXPECT_EQ(lib.Encrypt(key, data.data(), 32, out.data(), &length), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 48u);
    // No padding and a ragged length.
    ASSERT_EQ(lib.CipherInit(key, Param(true, false), true), SAR_OK);
    length = ULONG(out.size());
    EXPECT_EQ(lib.Encrypt(key, data.data(), 20, out.data(), &length), SAR_INDATALENERR);
    // A CBC start without its IV, and a wrong padding on decryption.
    BLOCKCIPHERPARAM noIv = Param(true, false);
    // The IV bytes are still copied, but a zero IVLen is refused for CBC.
    noIv.IVLen = 0;
    EXPECT_EQ(lib.CipherInit(key, noIv, true), kStatusBase | 0x0006);
    ASSERT_EQ(lib.CipherInit(key, Param(true, true), false), SAR_OK);
    length = ULONG(out.size());
    // The data was never encrypted, so its last block does not decrypt to a valid pad.
    EXPECT_EQ(lib.Decrypt(key, data.data(), 32, out.data(), &length), kStatusBase | 0x001E);

    // SM1 and SSF33 are not supported; a destroyed key is gone.
    void* other = nullptr;
    EXPECT_EQ(lib.SetSymmKey(dev, keyBytes, kSm1Ecb, &other), kStatusBase | 0x0003);
    EXPECT_EQ(lib.SetSymmKey(dev, keyBytes, kSsf33Cbc, &other), kStatusBase | 0x0003);
    EXPECT_EQ(other, nullptr);
    // A second key is made before the first is closed, to show that closing one leaves the other.
    void* copy = Key();
    EXPECT_EQ(lib.CloseHandle(key), SAR_OK);
    EXPECT_EQ(lib.CloseHandle(key), SAR_INVALIDPARAMERR) << "freed";
    uint8_t notOurs[32] = {};
    // A pointer the library never issued is refused like a freed one.
    EXPECT_EQ(lib.CloseHandle(notOurs), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib.CipherInit(copy, Param(true, false), true), SAR_OK) << "another key lives on";
}

// On the token a session key outlives the channel that made it, not the power.
TEST_F(SessionCrypto, SessionKeysOutliveTheChannelButNotThePower) {
    const std::string path = vtoken::InprocPort::PathOf(0);
    // Each raw command opens and closes its own secure channel, so consecutive commands never
    // share one.
    auto exchange = [&](const Bytes& apdu) {
        link::DeviceHandle side = nullptr;
        EXPECT_EQ(link.OpenSecureChannel(path, &side), link::LinkResult::kOk);
        link::ApduReply reply;
        EXPECT_EQ(link.ExchangeApdu(side, apdu, &reply), link::LinkResult::kOk);
        link.CloseSecureChannel(side);
        return reply;
    };
    // Byte 4 is the data length: 20 is the 16 key bytes plus the four bytes appended next.
    Bytes setKey = {0x80, 0xA2, 0, 0, 20, 0, 2, 0};
    setKey.insert(setKey.end(), keyBytes, keyBytes + 16);
    setKey.insert(setKey.end(), {0x01, 0x04, 0, 0});
    const link::ApduReply made = exchange(setKey);
    ASSERT_EQ(made.sw, 0x9000);
    // The two reply bytes name the key and go into the init command after four zero bytes.
    ASSERT_EQ(made.data.size(), 2u);
    Bytes init = {0x80, 0xA4, 0, 0, 54, 0, 0, 0, 0, 0, 0, 0, made.data[0], made.data[1], 0x01, 0x04, 0, 0};
    // Byte 4 says 54 data bytes, so the command is zero-filled to 8 + 54.
    init.resize(8 + 54, 0);
    EXPECT_EQ(exchange(init).sw, 0x9000) << "a new channel still finds the key";
    // Power-cycling the virtual token drops the key, and the same init is then refused.
    token->Unplug();
    token->Plug();
    EXPECT_EQ(exchange(init).sw, 0x6A82);
}

TEST_F(SessionCrypto, DigestsMatchOpenSslWholeAndInPieces) {
    struct Case {
        ULONG alg;
        const EVP_MD* md;
        size_t length;
    };
    // The alg 1 cases are checked against OpenSSL's SM3 and the alg 2 cases against SHA-1; the
    // length 0 case digests empty input.
    const Case cases[] = {
        {1, EVP_sm3(), 100}, {1, EVP_sm3(), 4096}, {2, EVP_sha1(), 5000}, {2, EVP_sha1(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alg " << c.alg << " n " << c.length);
        const Bytes data = Pattern(c.length, 7);
        const Bytes expected = OpenSslDigest(c.md, data);
        void* hash = nullptr;
        ASSERT_EQ(lib.DigestInit(dev, c.alg, nullptr, nullptr, 0, &hash), SAR_OK);
        // Thirty-two bytes holds both a 32-byte SM3 and a 20-byte SHA-1 result.
        Bytes out(32);
        ULONG length = ULONG(out.size());
        ASSERT_EQ(lib.Digest(hash, data.data(), ULONG(data.size()), out.data(), &length), SAR_OK);
        out.resize(length);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(lib.CloseHandle(hash), SAR_OK);

        ASSERT_EQ(lib.DigestInit(dev, c.alg, nullptr, nullptr, 0, &hash), SAR_OK);
        for (size_t done = 0; done < data.size();) {
            // Pieces of 777 bytes: 5000 is six pieces plus 338, 4096 is five plus 211, and the
            // loop does not run for 0.
            const size_t n = std::min<size_t>(777, data.size() - done);
            ASSERT_EQ(lib.DigestUpdate(hash, data.data() + done, ULONG(n)), SAR_OK);
            done += n;
        }
        out.assign(32, 0);
        // Nineteen bytes is short of even SHA-1's 20. The refused call leaves the hash usable for
        // the next DigestFinal.
        length = 19;
        EXPECT_EQ(lib.DigestFinal(hash, out.data(), &length), SAR_BUFFER_TOO_SMALL);
        length = ULONG(out.size());
        ASSERT_EQ(lib.DigestFinal(hash, out.data(), &length), SAR_OK);
        out.resize(length);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(lib.CloseHandle(hash), SAR_OK);
    }
    void* hash = nullptr;
    // An id length with no id or key is refused.
    EXPECT_EQ(lib.DigestInit(dev, 1, nullptr, nullptr, 16, &hash), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib.DigestInit(dev, 9, nullptr, nullptr, 0, &hash), kStatusBase | 0x6A86);
}

// Reads two hex digits at a time; an odd trailing digit is dropped.
Bytes FromHex(const char* hex) {
    Bytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// SM3 from the signer's Z value, with Z computed here from the curve's published constants.
TEST_F(SessionCrypto, Sm3WithZFromPublicKeyAndIdMatchesTheStandardsFormula) {
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    ASSERT_NE(raw, nullptr);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(raw, EVP_PKEY_free);
    uint8_t point[65];
    size_t pointLength = 0;
    // The public key comes back as the 65-byte uncompressed point: one prefix byte, then X, then
    // Y.
    ASSERT_TRUE(EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                                &pointLength));
    ASSERT_EQ(pointLength, 65u);
    ECCPUBLICKEYBLOB blob{};
    blob.BitLen = 256;
    // The blob's coordinate fields are 64 bytes wide, and the 32-byte values sit right-aligned at
    // offset 32.
    std::memcpy(blob.XCoordinate + 32, point + 1, 32);
    std::memcpy(blob.YCoordinate + 32, point + 33, 32);
    const std::string id = "1234567812345678";

    // The id's length in bits as two big-endian bytes: 16 characters give 128, which is 0x00 0x80.
    Bytes zInput = {uint8_t((id.size() * 8) >> 8), uint8_t(id.size() * 8)};
    zInput.insert(zInput.end(), id.begin(), id.end());
    for (const char* constant : {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
                                 "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
                                 "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
                                 "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0"}) {
        const Bytes c = FromHex(constant);
        zInput.insert(zInput.end(), c.begin(), c.end());
    }
    // X and Y follow without the prefix byte, and Z is the SM3 of this whole input.
    zInput.insert(zInput.end(), point + 1, point + 65);
    Bytes message = OpenSslDigest(EVP_sm3(), zInput);
    const Bytes data = Pattern(3000, 11);
    // The expected digest is SM3 over Z followed by the data.
    message.insert(message.end(), data.begin(), data.end());
    const Bytes expected = OpenSslDigest(EVP_sm3(), message);

    void* hash = nullptr;
    ASSERT_EQ(
        lib.DigestInit(dev, 1, &blob, reinterpret_cast<const uint8_t*>(id.data()), ULONG(id.size()), &hash),
        SAR_OK);
    Bytes out(32);
    ULONG length = 32;
    ASSERT_EQ(lib.Digest(hash, data.data(), ULONG(data.size()), out.data(), &length), SAR_OK);
    EXPECT_EQ(out, expected);
    lib.CloseHandle(hash);

    // A point off the curve is refused.
    blob.YCoordinate[63] ^= 1;
    EXPECT_EQ(
        lib.DigestInit(dev, 1, &blob, reinterpret_cast<const uint8_t*>(id.data()), ULONG(id.size()), &hash),
        kStatusBase | 0x0006);
}

// The MAC is the last block of OpenSSL's SM4-CBC over the same data and IV.
TEST_F(SessionCrypto, CbcMacMatchesOpenSslWholeAndInPieces) {
    // 4128 bytes is 258 whole blocks, so the unpadded CBC reference needs no padding.
    const Bytes data = Pattern(4096 + 32, 2);
    const Bytes cbc = OpenSslSm4(true, true, false, keyBytes, iv, data);
    const Bytes expected(cbc.end() - 16, cbc.end());
    const BLOCKCIPHERPARAM param = Param(true, false);
    void* key = Key();
    void* mac = nullptr;
    ASSERT_EQ(lib.MacInit(key, &param, &mac), SAR_OK);
    Bytes out(16);
    ULONG length = 16;
    ASSERT_EQ(lib.Mac(mac, data.data(), ULONG(data.size()), out.data(), &length), SAR_OK);
    EXPECT_EQ(out, expected);

    ASSERT_EQ(lib.MacInit(key, &param, &mac), SAR_OK);
    for (size_t done = 0; done < data.size();) {
        // 4128 bytes is cut into four pieces of 1000 plus 128, and 1000 is not a whole number of
        // blocks.
        const size_t n = std::min<size_t>(1000, data.size() - done);
        ASSERT_EQ(lib.MacUpdate(mac, data.data() + done, ULONG(n)), SAR_OK);
        done += n;
    }
    out.assign(16, 0);
    // length still holds the 16 set before the one-shot Mac.
    ASSERT_EQ(lib.MacFinal(mac, out.data(), &length), SAR_OK);
    EXPECT_EQ(out, expected);

    ASSERT_EQ(lib.MacInit(key, &param, &mac), SAR_OK);
    // A fresh MAC is started so that the refusal of 20 bytes is not mixed with earlier input.
    EXPECT_EQ(lib.Mac(mac, data.data(), 20, out.data(), &length), kStatusBase | 0x0010) << "not whole blocks";
    EXPECT_EQ(lib.Mac(nullptr, data.data(), 16, out.data(), &length), SAR_INDATAERR);
    // Closing the MAC destroys the key it was made from.
    EXPECT_EQ(lib.CloseHandle(mac), SAR_OK);
    // The key's later use is refused once the MAC made from it has been closed.
    EXPECT_EQ(lib.CipherInit(key, Param(true, false), true), kStatusBase | 0x6A82);
}

TEST_F(SessionCrypto, RandomNumbersComeInPiecesOfAtMost256) {
    // Each size is drawn twice; the two draws must differ and must not be all zeros, and 300
    // exceeds the 256 that the test's name allows per piece.
    for (ULONG n : {8u, 256u, 300u}) {
        Bytes a(n, 0), b(n, 0);
        ASSERT_EQ(lib.GenRandom(dev, a.data(), n), SAR_OK);
        ASSERT_EQ(lib.GenRandom(dev, b.data(), n), SAR_OK);
        EXPECT_NE(a, b);
        EXPECT_NE(a, Bytes(n, 0));
    }
    link::DeviceHandle side = nullptr;
    ASSERT_EQ(link.OpenSecureChannel(vtoken::InprocPort::PathOf(0), &side), link::LinkResult::kOk);
    link::ApduReply reply;
    // The two bytes after the zero byte give the expected length as 0x0101; the token refuses it
    // with status 0x0010 rather than splitting it.
    const uint8_t tooMany[] = {0x80, 0x50, 0, 0, 0, 0, 0x01, 0x01};  // Le 257
    ASSERT_EQ(link.ExchangeApdu(side, tooMany, &reply), link::LinkResult::kOk);
    EXPECT_EQ(reply.sw, 0x0010);
    link.CloseSecureChannel(side);
}

}  // namespace
}  // namespace nqx::skf::test
