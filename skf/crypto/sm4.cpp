/*
 * Implements SM4 block encryption with its 32-round key schedule, ECB and CBC over whole 16-byte
 * blocks, and a one-shot ECB helper. The two key setters expand a 16-byte key into 32 round keys
 * held in an Sm4Context, reversed for decryption, so a single block routine, CryptBlock, serves
 * both directions. The ECB and CBC entry points only read the context, and each checks the length
 * before anything is written. The round's S-box and linear map are folded into four 256-entry
 * tables built at compile time, while the key schedule applies the S-box one byte at a time.
 */
#include "sm4.h"

#include <array>
#include <utility>
#include <cstring>

#include "bytes_be.h"

namespace {

using nqx::LoadBe32;
using nqx::Rotl32;
using nqx::StoreBe32;

// Indexed by a single byte, both when kT is built and directly in KeyT.
constexpr uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

constexpr uint32_t kFk[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// CK_i: byte j of word i is (4i + j) * 7 mod 256.
constexpr std::array<uint32_t, 32> kCk = [] {
    std::array<uint32_t, 32> ck{};
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 4; ++j) ck[i] = ck[i] << 8 | uint32_t(((4 * i + j) * 7) & 0xff);
    return ck;
}();

// The round's tau (S-box on each byte) fused with its linear map L, one table per byte position.
constexpr uint32_t LinearRound(uint32_t b) {
    return b ^ Rotl32(b, 2) ^ Rotl32(b, 10) ^ Rotl32(b, 18) ^ Rotl32(b, 24);
}
constexpr std::array<std::array<uint32_t, 256>, 4> kT = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (int x = 0; x < 256; ++x) {
        const uint32_t v = LinearRound(uint32_t(kSbox[x]) << 24);
        // Rotating right by 8k moves the S-box byte from the top to byte position k; L is made
        // only of rotations and XOR, so it commutes with that rotation and t[k][x] equals L of the
        // byte at that position.
        for (int k = 0; k < 4; ++k) t[k][x] = Rotl32(v, 32 - 8 * k);
    }
    return t;
}();

inline uint32_t RoundT(uint32_t a) {
    // L is linear over XOR, so XORing the four per-byte lookups gives L of the whole substituted
    // word.
    return kT[0][a >> 24] ^ kT[1][(a >> 16) & 0xff] ^ kT[2][(a >> 8) & 0xff] ^ kT[3][a & 0xff];
}

// The key schedule's tau with its own linear map L'.
inline uint32_t KeyT(uint32_t a) {
    const uint32_t b = uint32_t(kSbox[a >> 24]) << 24 | uint32_t(kSbox[(a >> 16) & 0xff]) << 16 |
                       uint32_t(kSbox[(a >> 8) & 0xff]) << 8 | kSbox[a & 0xff];
    return b ^ Rotl32(b, 13) ^ Rotl32(b, 23);
}

void ExpandKey(uint32_t sk[32], const uint8_t key[kSm4KeySize]) {
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) k[i] = LoadBe32(key + 4 * i) ^ kFk[i];
    for (int i = 0; i < 32; ++i) {
        // Each round key combines the oldest of the four working words with the other three and
        // CK_i; the window then slides so the new key becomes the newest word.
        sk[i] = k[0] ^ KeyT(k[1] ^ k[2] ^ k[3] ^ kCk[i]);
        k[0] = k[1];
        k[1] = k[2];
        k[2] = k[3];
        k[3] = sk[i];
    }
}

void CryptBlock(const uint32_t sk[32], const uint8_t in[16], uint8_t out[16]) {
    uint32_t x0 = LoadBe32(in), x1 = LoadBe32(in + 4), x2 = LoadBe32(in + 8), x3 = LoadBe32(in + 12);
    for (int i = 0; i < 32; i += 4) {
        x0 ^= RoundT(x1 ^ x2 ^ x3 ^ sk[i]);
        x1 ^= RoundT(x2 ^ x3 ^ x0 ^ sk[i + 1]);
        x2 ^= RoundT(x3 ^ x0 ^ x1 ^ sk[i + 2]);
        x3 ^= RoundT(x0 ^ x1 ^ x2 ^ sk[i + 3]);
    }
    // The four words come out in reverse order; with the round keys reversed, the same routine
    // decrypts.
    StoreBe32(out, x3);
    StoreBe32(out + 4, x2);
    StoreBe32(out + 8, x1);
    StoreBe32(out + 12, x0);
}

// A length of 0 passes, so the modes then write nothing and return 0.
bool WholeBlocks(int length) {
    return length >= 0 && length % kSm4BlockSize == 0;
}

}  // namespace

void Sm4SetKeyEnc(Sm4Context* ctx, const uint8_t key[kSm4KeySize]) {
    ctx->mode = kSm4Encrypt;
    ExpandKey(ctx->sk, key);
}

void Sm4SetKeyDec(Sm4Context* ctx, const uint8_t key[kSm4KeySize]) {
    ctx->mode = kSm4Decrypt;
    ExpandKey(ctx->sk, key);
    // Decryption runs the same rounds with the keys in reverse order; sixteen swaps reverse
    // sk[0..31].
    for (int i = 0; i < 16; ++i) std::swap(ctx->sk[i], ctx->sk[31 - i]);
}

int Sm4CryptEcb(const Sm4Context* ctx, int length, const uint8_t* input, uint8_t* output) {
    if (!WholeBlocks(length)) return kSm4BadLength;
    for (int off = 0; off < length; off += kSm4BlockSize) CryptBlock(ctx->sk, input + off, output + off);
    return 0;
}

int Sm4CryptCbc(const Sm4Context* ctx, int mode, int length, uint8_t iv[kSm4BlockSize], const uint8_t* input,
                uint8_t* output) {
    if (!WholeBlocks(length)) return kSm4BadLength;
    uint8_t block[kSm4BlockSize];
    for (int off = 0; off < length; off += kSm4BlockSize) {
        if (mode == kSm4Encrypt) {
            for (int i = 0; i < kSm4BlockSize; ++i) block[i] = input[off + i] ^ iv[i];
            CryptBlock(ctx->sk, block, output + off);
            // The chain value is read back from output after the write, so this still works when
            // input and output are the same buffer.
            std::memcpy(iv, output + off, kSm4BlockSize);
        } else {
            std::memcpy(block, input + off, kSm4BlockSize);  // input may be output
            CryptBlock(ctx->sk, block, output + off);
            for (int i = 0; i < kSm4BlockSize; ++i) output[off + i] ^= iv[i];
            // The saved copy, not input, continues the chain, because input may already have been
            // overwritten.
            std::memcpy(iv, block, kSm4BlockSize);
        }
    }
    return 0;
}

int Sm4Cipher(const uint8_t key[kSm4KeySize], const uint8_t* data, uint8_t* output, int length) {
    // Checked before the key schedule, so a bad length leaves output untouched.
    if (!WholeBlocks(length)) return kSm4BadLength;
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key);
    const int rc = Sm4CryptEcb(&ctx, length, data, output);
    // Clears the round keys held on the stack before returning.
    std::memset(&ctx, 0, sizeof ctx);
    return rc;
}
