#include "sm3.h"

#include <array>
#include <cstring>

#include "bytes_be.h"

namespace {

using nqx::LoadBe32;
using nqx::Rotl32;
using nqx::StoreBe32;

constexpr uint32_t kIv[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                             0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

// T_j rotated left by j, precomputed for every round.
constexpr std::array<uint32_t, 64> kRoundConst = [] {
    std::array<uint32_t, 64> t{};
    for (int j = 0; j < 64; ++j) t[j] = Rotl32(j < 16 ? 0x79CC4519u : 0x7A879D8Au, j);
    return t;
}();

inline uint32_t P0(uint32_t x) {
    return x ^ Rotl32(x, 9) ^ Rotl32(x, 17);
}
inline uint32_t P1(uint32_t x) {
    return x ^ Rotl32(x, 15) ^ Rotl32(x, 23);
}
inline uint32_t Ff0(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t Gg0(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t Ff1(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | ((x | y) & z);
}
inline uint32_t Gg1(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}

// One round. Instead of moving the eight words along, the caller rotates their roles; the message
// word W_j and W'_j = W_j ^ W_{j+4} come from a 16-word window expanded as the rounds go.
#define SM3_ROUND(A, B, C, D, E, F, G, H, j, FF, GG)                                         \
    do {                                                                                     \
        const uint32_t a12 = Rotl32(A, 12);                                                  \
        const uint32_t ss1 = Rotl32(a12 + E + kRoundConst[j], 7);                            \
        D += FF(A, B, C) + (ss1 ^ a12) + (w[(j)&15] ^ w[((j) + 4) & 15]);                    \
        H = P0(H + GG(E, F, G) + ss1 + w[(j)&15]);                                           \
        B = Rotl32(B, 9);                                                                    \
        F = Rotl32(F, 19);                                                                   \
        if ((j) < 52)                                                                        \
            w[(j)&15] = P1(w[(j)&15] ^ w[((j) + 7) & 15] ^ Rotl32(w[((j) + 13) & 15], 15)) ^ \
                        Rotl32(w[((j) + 3) & 15], 7) ^ w[((j) + 10) & 15];                   \
    } while (0)

#define SM3_FOUR_ROUNDS(j, FF, GG)                      \
    SM3_ROUND(a, b, c, d, e, f, g, h, (j), FF, GG);     \
    SM3_ROUND(d, a, b, c, h, e, f, g, (j) + 1, FF, GG); \
    SM3_ROUND(c, d, a, b, g, h, e, f, (j) + 2, FF, GG); \
    SM3_ROUND(b, c, d, a, f, g, h, e, (j) + 3, FF, GG)

}  // namespace

void Sm3Compress(Sm3Context* ctx, const uint8_t block[kSm3BlockSize]) {
    uint32_t w[16];
    for (int j = 0; j < 16; ++j) w[j] = LoadBe32(block + 4 * j);

    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    // Fully unrolled, so that constants and window positions are fixed operands.
#pragma GCC unroll 4
    for (int j = 0; j < 16; j += 4) {
        SM3_FOUR_ROUNDS(j, Ff0, Gg0);
    }
#pragma GCC unroll 12
    for (int j = 16; j < 64; j += 4) {
        SM3_FOUR_ROUNDS(j, Ff1, Gg1);
    }
    ctx->state[0] ^= a;
    ctx->state[1] ^= b;
    ctx->state[2] ^= c;
    ctx->state[3] ^= d;
    ctx->state[4] ^= e;
    ctx->state[5] ^= f;
    ctx->state[6] ^= g;
    ctx->state[7] ^= h;
}

void Sm3Init(Sm3Context* ctx) {
    ctx->total[0] = ctx->total[1] = 0;
    std::memcpy(ctx->state, kIv, sizeof kIv);
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void Sm3Update(Sm3Context* ctx, const uint8_t* data, int length) {
    if (length <= 0) return;
    size_t left = size_t(length);
    const size_t fill = ctx->total[0] & 63;
    ctx->total[0] += uint32_t(left);
    if (ctx->total[0] < uint32_t(left)) ctx->total[1]++;

    if (fill != 0) {
        const size_t take = left < 64 - fill ? left : 64 - fill;
        std::memcpy(ctx->buffer + fill, data, take);
        data += take;
        left -= take;
        if (fill + take < 64) return;
        Sm3Compress(ctx, ctx->buffer);
    }
    for (; left >= 64; data += 64, left -= 64) Sm3Compress(ctx, data);
    if (left != 0) std::memcpy(ctx->buffer, data, left);
}

void Sm3Final(Sm3Context* ctx, uint8_t digest[kSm3DigestSize]) {
    const uint32_t high = ctx->total[1] << 3 | ctx->total[0] >> 29;
    const uint32_t low = ctx->total[0] << 3;
    size_t fill = ctx->total[0] & 63;

    ctx->buffer[fill++] = 0x80;
    if (fill > 56) {
        std::memset(ctx->buffer + fill, 0, 64 - fill);
        Sm3Compress(ctx, ctx->buffer);
        fill = 0;
    }
    std::memset(ctx->buffer + fill, 0, 56 - fill);
    StoreBe32(ctx->buffer + 56, high);
    StoreBe32(ctx->buffer + 60, low);
    Sm3Compress(ctx, ctx->buffer);

    for (int i = 0; i < 8; ++i) StoreBe32(digest + 4 * i, ctx->state[i]);
}

void Sm3Digest(const uint8_t* data, int length, uint8_t digest[kSm3DigestSize]) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, data, length);
    Sm3Final(&ctx, digest);
}
