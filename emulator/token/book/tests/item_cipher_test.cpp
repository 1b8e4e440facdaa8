/*
 * Checks the item cipher's primitives. HmacSm3 is compared with a digest built by hand from the
 * padded inner and outer keys. SealItem and OpenItem are round-tripped over lengths around 16-byte
 * boundaries, and opening is then tried with a key one bit off.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/sm3.h"
#include "item_cipher.h"

namespace nqx::vtoken::book {
namespace {

// HMAC-SM3 of RFC 2104's construction, checked against a hand-built hash of the padded keys.
TEST(ItemCipher, HmacSm3MatchesTheDefinition) {
    const std::vector<uint8_t> key(20, 0x0b);
    const std::string data = "Hi There";
    // Each buffer is one 64-byte key block followed by its message: the 8 bytes of "Hi There" for
    // the inner hash, and the 32-byte inner digest for the outer hash.
    uint8_t ipad[64 + 8], opad[64 + 32], inner[32], expected[32];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = uint8_t((i < 20 ? 0x0b : 0) ^ 0x36);
        opad[i] = uint8_t((i < 20 ? 0x0b : 0) ^ 0x5c);
    }
    std::memcpy(ipad + 64, data.data(), 8);
    Sm3Digest(ipad, 72, inner);
    std::memcpy(opad + 64, inner, 32);
    Sm3Digest(opad, 96, expected);
    const auto mac = HmacSm3(key, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    EXPECT_EQ(std::memcmp(mac.data(), expected, 32), 0);
}

TEST(ItemCipher, SealsAndOpensEveryLength) {
    ItemKey key;
    for (size_t i = 0; i < 16; ++i) {
        key.enc[i] = uint8_t(i);
        key.mac[i] = uint8_t(100 + i);
    }
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 360u}) {
        std::vector<uint8_t> plain(n);
        for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 7);
        const auto sealed = SealItem(key, plain);
        // Sealing adds 17 bytes at every length, including for an empty item.
        ASSERT_EQ(sealed.size(), n + 17);
        EXPECT_EQ(OpenItem(key, sealed), plain) << n;
        if (n) {
            // The n bytes after those 17 must differ from the plaintext; an empty item is skipped
            // because both sides would be empty.
            EXPECT_NE(std::vector<uint8_t>(sealed.begin() + 17, sealed.end()), plain);
        }
    }
    ItemKey other = key;
    other.enc[0] ^= 1;
    EXPECT_FALSE(OpenItem(other, SealItem(key, std::vector<uint8_t>{1, 2, 3})));
}

}  // namespace
}  // namespace nqx::vtoken::book
