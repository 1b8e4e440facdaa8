/*
 * Builds and checks the issuer-sealed data blocks laid out in the header. Each block is keyed by a
 * per-token key derived from the issuer key and the serial number. It carries an HMAC-SM3 tag over
 * its header and body. For a user key, the body is first XORed with an HMAC-SM3 keystream.
 * OpenTokenData undoes SealTokenData step by step, and UnlockCode reuses the same per-token key
 * for emergency codes; each derived key is zeroed after use.
 */
#include "token_data.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "item_cipher.h"
#include "protocol/book_protocol.h"

namespace nqx::vtoken::book {
namespace {

constexpr char kMagic[4] = {'N', 'Q', 'X', 'D'};
constexpr uint8_t kVersion = 1;
constexpr size_t kTagSize = 32;
// Four magic bytes, then version, kind and the 16-bit body length.
constexpr size_t kHeaderSize = 8;

// Rejects bodies whose length does not match their kind; a kind outside the switch falls through
// to false.
bool BodyFits(TokenDataKind kind, size_t n) {
    switch (kind) {
        case TokenDataKind::kActivation:
            return n == 4;
        case TokenDataKind::kUserKey:
            return n >= kMinUserKey && n <= kMaxUserKey;
        case TokenDataKind::kClockReset:
            // The reset-code digits followed by a u32 clock.
            return n == nqx::proto::kResetCodeDigits + 4;
        case TokenDataKind::kFactoryReset:
            return n == 0;
    }
    return false;
}

// Compares without stopping at the first difference.
bool SameTag(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
    return a.size() == b.size() && diff == 0;
}

// The user key travels encrypted for its token (encrypt, then MAC): XOR with the blocks
// HMAC-SM3(tokenKey, "NQX user key" || u32 counter).
void CryptUserKey(const std::array<uint8_t, 32>& tokenKey, std::span<uint8_t> body) {
    constexpr std::string_view kLabel = "NQX user key";
    // Each 32-byte keystream block uses the next counter, so a 40-byte body uses counters 0 and 1
    // and only the first 8 bytes of the second block. Because this is an XOR, the same call both
    // encrypts and decrypts.
    for (size_t offset = 0, counter = 0; offset < body.size(); offset += 32, ++counter) {
        std::vector<uint8_t> message(kLabel.begin(), kLabel.end());
        // The counter is appended as four little-endian bytes.
        for (int shift = 0; shift < 32; shift += 8) message.push_back(uint8_t(counter >> shift));
        auto block = HmacSm3(tokenKey, message);
        for (size_t i = 0; i < 32 && offset + i < body.size(); ++i) body[offset + i] ^= block[i];
        std::fill(block.begin(), block.end(), uint8_t(0));
    }
}

}  // namespace

std::array<uint8_t, 32> TokenKey(const IssuerKey& issuer, std::string_view serial) {
    constexpr std::string_view kLabel = "NQX token data";
    std::vector<uint8_t> info(kLabel.begin(), kLabel.end());
    info.insert(info.end(), serial.begin(), serial.end());
    return HmacSm3(issuer, info);
}

std::string UnlockCode(const IssuerKey& issuer, std::string_view serial, std::string_view challenge) {
    if (challenge.size() != kChallengeDigits ||
        !std::all_of(challenge.begin(), challenge.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    auto key = TokenKey(issuer, serial);
    constexpr std::string_view kLabel = "NQX unlock";
    std::vector<uint8_t> message(kLabel.begin(), kLabel.end());
    message.insert(message.end(), challenge.begin(), challenge.end());
    const auto mac = HmacSm3(key, message);
    std::fill(key.begin(), key.end(), uint8_t(0));
    uint64_t n = 0;
    // The first 8 MAC bytes form a big-endian number. The loop below keeps its lowest eight
    // decimal digits, filling from the right, so n = 1234567890123 gives "67890123" and n = 42
    // gives "00000042".
    for (size_t i = 0; i < 8; ++i) n = (n << 8) | mac[i];
    std::string code(kChallengeDigits, '0');
    for (size_t i = kChallengeDigits; i-- > 0; n /= 10) code[i] = char('0' + n % 10);
    return code;
}

std::vector<uint8_t> SealTokenData(const IssuerKey& issuer, std::string_view serial, const TokenData& data) {
    ByteWriter w;
    w.WriteBytes(kMagic, sizeof kMagic);
    w.WriteU8(kVersion);
    w.WriteU8(uint8_t(data.kind));
    w.WriteU16Le(uint16_t(data.body.size()));
    w.WriteBytes(data.body.data(), data.body.size());
    std::vector<uint8_t> out = w.Take();
    auto key = TokenKey(issuer, serial);
    // Only the body is encrypted; the header stays readable, so the opener can check kind and
    // length before it derives the key.
    if (data.kind == TokenDataKind::kUserKey) CryptUserKey(key, std::span(out).subspan(kHeaderSize));
    // The tag covers the header and the already-encrypted body.
    const auto tag = HmacSm3(key, out);
    std::fill(key.begin(), key.end(), uint8_t(0));
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

std::optional<TokenData> OpenTokenData(const IssuerKey& issuer, std::string_view serial,
                                       std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    std::span<const uint8_t> magic, body, tag;
    uint8_t version = 0, kind = 0;
    uint16_t n = 0;
    if (!r.ReadBytes(sizeof kMagic, &magic) || !std::equal(magic.begin(), magic.end(), kMagic) ||
        !r.ReadU8(&version) || version != kVersion || !r.ReadU8(&kind) || !r.ReadU16Le(&n) ||
        !r.ReadBytes(n, &body) || !r.ReadBytes(kTagSize, &tag)) {
        return std::nullopt;
    }
    // Only padding may follow: a caller's buffer is larger than the data it holds.
    if (!std::all_of(r.data(), r.data() + r.remaining(), [](uint8_t b) { return b == 0; }))
        return std::nullopt;
    // Kind bytes outside 1..4 are refused before they are cast to the enum.
    if (kind < uint8_t(TokenDataKind::kActivation) || kind > uint8_t(TokenDataKind::kFactoryReset) ||
        !BodyFits(TokenDataKind(kind), n)) {
        return std::nullopt;
    }
    auto key = TokenKey(issuer, serial);
    // The tag is recomputed over exactly the header and the body, so trailing zero padding is not
    // part of it.
    const auto expected = HmacSm3(key, bytes.first(kHeaderSize + n));
    TokenData opened{TokenDataKind(kind), std::vector<uint8_t>(body.begin(), body.end())};
    // The body is decrypted only when the tag matches. The key is wiped before the result is
    // returned on either path.
    if (SameTag(expected, tag) && opened.kind == TokenDataKind::kUserKey) CryptUserKey(key, opened.body);
    std::fill(key.begin(), key.end(), uint8_t(0));
    if (!SameTag(expected, tag)) return std::nullopt;
    return opened;
}

}  // namespace nqx::vtoken::book
