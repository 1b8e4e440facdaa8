// The GM key commands' data fields: what one side writes the other reads back, byte for byte, and
// what does not fit the layout is refused.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "protocol/gm_key_fields.h"

namespace nqx::proto {
namespace {

// Returns n bytes that rise by one from first and wrap past 255 as uint8_t does, so Counting(4,
// 254) is FE FF 00 01. Distinct neighbouring bytes make any shift, cut or reordering show up in
// the comparisons.
std::vector<uint8_t> Counting(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// The field is a bit-length prefix of 2 or 4 bytes, then bits / 8 modulus bytes, then a 4-byte
// exponent. For 2048 bits with the 2-byte prefix that is 2 + 256 + 4 = 262 bytes. Each of the two
// sizes is tried in both prefix forms.
TEST(GmKeyFields, RsaPublicKeyRoundTripsInBothBitLengthForms) {
    const std::vector<uint8_t> exponent = {0, 1, 0, 1};
    for (const size_t bits : {1024u, 2048u}) {
        for (const bool u16Bits : {false, true}) {
            const std::vector<uint8_t> modulus = Counting(bits / 8, 7);
            ByteWriter w;
            ASSERT_TRUE(WriteRsaPublicKeyField(w, {modulus, exponent}, u16Bits));
            const std::vector<uint8_t> bytes = w.Take();
            const size_t lengthBytes = u16Bits ? 2 : 4;
            ASSERT_EQ(bytes.size(), lengthBytes + modulus.size() + 4);
            // The bit length is little-endian in both forms: 2048 = 0x0800 is written 00 08, so
            // bytes[0] | bytes[1] << 8 gives it back.
            EXPECT_EQ(bytes[0] | bytes[1] << 8, int(bits));
            ByteReader r(bytes);
            RsaPublicKeyField back;
            ASSERT_TRUE(ReadRsaPublicKeyField(r, u16Bits, &back));
            // The reader has to consume exactly the bytes the writer produced, with nothing left
            // over.
            EXPECT_TRUE(r.empty());
            EXPECT_TRUE(std::equal(back.modulus.begin(), back.modulus.end(), modulus.begin(), modulus.end()));
            EXPECT_TRUE(
                std::equal(back.exponent.begin(), back.exponent.end(), exponent.begin(), exponent.end()));
        }
    }
}

// Only the 1024- and 2048-bit moduli are accepted. A 96-byte modulus is 768 bits, and a 3-byte
// exponent is refused even beside a valid 1024-bit modulus.
TEST(GmKeyFields, RsaPublicKeysOfOtherSizesAreRefused) {
    const std::vector<uint8_t> exponent = {0, 1, 0, 1};
    ByteWriter w;
    EXPECT_FALSE(WriteRsaPublicKeyField(w, {Counting(96, 0), exponent}, false));  // 768 bits
    EXPECT_FALSE(WriteRsaPublicKeyField(w, {Counting(128, 0), {exponent.data(), 3}}, false));
    // A refused write leaves the writer empty, with no partial field behind.
    EXPECT_EQ(w.size(), 0u);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // 00 04 read little-endian is 0x0400 = 1024 bits, which needs 4 + 128 + 4 = 136 bytes.
    // Resizing to 135 leaves the exponent one byte short.
    std::vector<uint8_t> cut = {0x00, 0x04, 0, 0};  // 1024 bits, then too few bytes
    cut.resize(4 + 128 + 3);
    const Case cases[] = {
        {"768 bits", {0x00, 0x03, 0, 0}},
        {"cut short", cut},
        {"empty", {}},
    };
    // Every case has to fail on read; `what` names the failing case in the message.
    for (const Case& c : cases) {
        ByteReader r(c.bytes);
        RsaPublicKeyField out;
        EXPECT_FALSE(ReadRsaPublicKeyField(r, false, &out)) << c.what;
    }
}

// The ECC field is a 4-byte header whose low two bytes give the bit length (256), then x and y of
// kSm2Q bytes each, so 4 + 2 * kSm2Q bytes in all.
TEST(GmKeyFields, EccPublicKeyRoundTripsAndOtherBitLengthsAreRefused) {
    const std::vector<uint8_t> x = Counting(kSm2Q, 1), y = Counting(kSm2Q, 101);
    ByteWriter w;
    ASSERT_TRUE(WriteEccPublicKeyField(w, {x, y}));
    std::vector<uint8_t> bytes = w.Take();
    ASSERT_EQ(bytes.size(), 4 + 2 * kSm2Q);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 256);
    ByteReader r(bytes);
    EccPublicKeyField back;
    ASSERT_TRUE(ReadEccPublicKeyField(r, &back));
    EXPECT_TRUE(std::equal(back.x.begin(), back.x.end(), x.begin(), x.end()));
    EXPECT_TRUE(std::equal(back.y.begin(), back.y.end(), y.begin(), y.end()));

    ByteWriter refused;
    // An x coordinate of 31 bytes is refused, and the writer is left untouched.
    EXPECT_FALSE(WriteEccPublicKeyField(refused, {Counting(31, 0), y}));
    EXPECT_EQ(refused.size(), 0u);
    // Setting byte 1 to 0x02 makes the little-endian length 0x0200 = 512, a size the reader
    // refuses.
    bytes[1] = 0x02;  // 512 bits
    ByteReader other(bytes);
    EXPECT_FALSE(ReadEccPublicKeyField(other, &back));
}

// Two layouts are checked. The host form is x, y and hash of 32 bytes each, then a 4-byte cipher
// length, then the cipher. The token form is a 0x04 mark, x, y, the cipher and then the hash, with
// no length at all.
TEST(GmKeyFields, Sm2CiphertextRoundTripsInTheHostsAndTheTokensForm) {
    const std::vector<uint8_t> x = Counting(kSm2Q, 1), y = Counting(kSm2Q, 50), hash = Counting(kSm2Hash, 99),
                               cipher = Counting(17, 200);
    const Sm2CipherField c{x, y, hash, cipher};
    auto same = [](std::span<const uint8_t> a, const std::vector<uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };

    ByteWriter host;
    ASSERT_TRUE(WriteSm2CipherField(host, c));
    const std::vector<uint8_t> sent = host.Take();
    ASSERT_EQ(sent.size(), 3 * 32 + 4 + cipher.size());
    // The length sits at offset 96, just after the three 32-byte fields, with its low byte first;
    // 17 fits in that byte.
    EXPECT_EQ(sent[96], cipher.size());
    ByteReader r(sent);
    Sm2CipherField fromHost;
    ASSERT_TRUE(ReadSm2CipherField(r, &fromHost));
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(same(fromHost.x, x) && same(fromHost.y, y) && same(fromHost.hash, hash) &&
                same(fromHost.cipher, cipher));

    ByteWriter token;
    ASSERT_TRUE(WriteSm2CipherAnswer(token, c));
    const std::vector<uint8_t> answer = token.Take();
    // 1 + 64 + 17 + 32 = 114 bytes. The cipher starts at offset 65, just after the mark and the
    // two coordinates.
    ASSERT_EQ(answer.size(), 1 + 2 * 32 + cipher.size() + 32);
    EXPECT_EQ(answer[0], 0x04);
    EXPECT_EQ(answer[1 + 64], cipher[0]);  // C2 before C3
    Sm2CipherField fromToken;
    // The token form carries no length, so the caller has to supply the cipher length to split
    // cipher from hash.
    ASSERT_TRUE(ReadSm2CipherAnswer(answer, cipher.size(), &fromToken));
    EXPECT_TRUE(same(fromToken.x, x) && same(fromToken.y, y) && same(fromToken.hash, hash) &&
                same(fromToken.cipher, cipher));

    // A cipher length one short of the real one no longer adds up to the answer's size, and the
    // read is refused.
    EXPECT_FALSE(ReadSm2CipherAnswer(answer, cipher.size() - 1, &fromToken));
    std::vector<uint8_t> uncompressedMarkMissing = answer;
    // Any first byte other than the 0x04 mark is refused.
    uncompressedMarkMissing[0] = 0x02;
    EXPECT_FALSE(ReadSm2CipherAnswer(uncompressedMarkMissing, cipher.size(), &fromToken));
    std::vector<uint8_t> emptyCipher = sent;
    // Keeping the 96 coordinate and hash bytes and adding a zero length builds a field whose
    // cipher is empty; the reader refuses it, just as the writer refuses an empty cipher below.
    emptyCipher.resize(96);
    emptyCipher.insert(emptyCipher.end(), {0, 0, 0, 0});
    ByteReader empty(emptyCipher);
    EXPECT_FALSE(ReadSm2CipherField(empty, &fromHost));
    std::vector<uint8_t> longer = sent;
    // The length now claims 18 bytes while only 17 follow.
    longer[96] += 1;  // claims one byte more than follows
    ByteReader cut(longer);
    EXPECT_FALSE(ReadSm2CipherField(cut, &fromHost));
    ByteWriter refused;
    EXPECT_FALSE(WriteSm2CipherField(refused, {x, y, hash, {}}));
    EXPECT_EQ(refused.size(), 0u);
}

}  // namespace
}  // namespace nqx::proto
