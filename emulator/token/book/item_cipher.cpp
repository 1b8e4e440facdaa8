/*
 * Seals and opens items with a deterministic SIV cipher built from SM4 and SM3. SealItem computes
 * HMAC-SM3 of the plaintext under the mac key and keeps its first 16 bytes as both the tag and the
 * counter start. It then encrypts with SM4 in counter mode under the enc key. OpenItem decrypts
 * and accepts the result only when the recomputed tag matches.
 */
#include "item_cipher.h"

#include <cstring>

#include "crypto/sm3.h"
#include "crypto/sm4.h"

namespace nqx::vtoken::book {
namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kSivSize = 16;

// SM4 in counter mode: the counter block starts at the SIV and counts up as a big-endian number.
void Ctr(const ItemKey& key, const uint8_t iv[16], std::span<const uint8_t> in, uint8_t* out) {
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.enc.data());
    uint8_t counter[16];
    std::memcpy(counter, iv, 16);
    uint8_t stream[16];
    for (size_t i = 0; i < in.size(); i += 16) {
        Sm4CryptEcb(&ctx, 16, counter, stream);
        // The last block may be short, and only that many bytes of keystream are used.
        const size_t n = std::min<size_t>(16, in.size() - i);
        for (size_t j = 0; j < n; ++j) out[i + j] = in[i + j] ^ stream[j];
        // Carries the increment from the last byte leftwards: 00..00 FF becomes 00..01 00.
        for (int k = 15; k >= 0 && ++counter[k] == 0; --k) {
        }
    }
    // The keystream and key schedule are zeroed before returning.
    std::memset(stream, 0, sizeof stream);
    std::memset(&ctx, 0, sizeof ctx);
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    uint8_t diff = 0;
    // Every byte is compared with no early exit.
    for (size_t i = 0; i < n; ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

std::array<uint8_t, 32> HmacSm3(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    uint8_t block[64] = {};
    // A key longer than a 64-byte block is replaced by its 32-byte SM3 hash, and the rest of block
    // stays zero.
    if (key.size() > 64) {
        Sm3Digest(key.data(), int(key.size()), block);
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[64];
    std::array<uint8_t, 32> inner{};
    std::array<uint8_t, 32> out{};
    Sm3Context ctx;
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    Sm3Init(&ctx);
    Sm3Update(&ctx, pad, 64);
    Sm3Update(&ctx, data.data(), int(data.size()));
    Sm3Final(&ctx, inner.data());
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5C;
    Sm3Init(&ctx);
    Sm3Update(&ctx, pad, 64);
    Sm3Update(&ctx, inner.data(), 32);
    Sm3Final(&ctx, out.data());
    std::memset(block, 0, sizeof block);
    std::memset(pad, 0, sizeof pad);
    inner.fill(0);
    return out;
}

std::vector<uint8_t> SealItem(const ItemKey& key, std::span<const uint8_t> plain) {
    const std::array<uint8_t, 32> mac = HmacSm3(key.mac, plain);
    // The output is a version byte, the tag, then ciphertext as long as the text: 5 bytes of text
    // seal to 22.
    std::vector<uint8_t> out(1 + kSivSize + plain.size());
    out[0] = kVersion;
    std::memcpy(out.data() + 1, mac.data(), kSivSize);
    Ctr(key, mac.data(), plain, out.data() + 1 + kSivSize);
    return out;
}

std::optional<std::vector<uint8_t>> OpenItem(const ItemKey& key, std::span<const uint8_t> sealed) {
    // Input shorter than 17 bytes, or with another version byte, fails at once. Exactly 17 bytes
    // opens to empty text if the tag fits.
    if (sealed.size() < 1 + kSivSize || sealed[0] != kVersion) return std::nullopt;
    const uint8_t* siv = sealed.data() + 1;
    const std::span<const uint8_t> body = sealed.subspan(1 + kSivSize);
    std::vector<uint8_t> plain(body.size());
    Ctr(key, siv, body, plain.data());
    // The tag is recomputed from the decrypted text. On a mismatch the text is zeroed before
    // refusing.
    const std::array<uint8_t, 32> mac = HmacSm3(key.mac, plain);
    if (!SameBytes(mac.data(), siv, kSivSize)) {
        std::fill(plain.begin(), plain.end(), uint8_t(0));
        return std::nullopt;
    }
    return plain;
}

}  // namespace nqx::vtoken::book
