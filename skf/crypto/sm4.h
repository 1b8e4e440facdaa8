// SM4 (GB/T 32907): the 128-bit block cipher that protects the link to the token.
#pragma once

#include <cstdint>

struct Sm4Context {
    int mode;         // 1: prepared for encryption, 0: for decryption
    uint32_t sk[32];  // round keys, reversed for decryption
};

constexpr int kSm4BlockSize = 16;
constexpr int kSm4KeySize = 16;
constexpr int kSm4Encrypt = 1;
constexpr int kSm4Decrypt = 0;
// Returned for a length that is not a whole number of blocks; nothing is written then.
constexpr int kSm4BadLength = 255;

void Sm4SetKeyEnc(Sm4Context* ctx, const uint8_t key[kSm4KeySize]);
void Sm4SetKeyDec(Sm4Context* ctx, const uint8_t key[kSm4KeySize]);

// ECB in the context's direction. Input and output may be the same buffer. Returns 0, or
// kSm4BadLength when length is negative or not a multiple of 16.
int Sm4CryptEcb(const Sm4Context* ctx, int length, const uint8_t* input, uint8_t* output);

// CBC; mode 1 encrypts, any other value decrypts (the context must be prepared to match). On
// return iv holds the last cipher block, so consecutive calls continue one chain.
int Sm4CryptCbc(const Sm4Context* ctx, int mode, int length, uint8_t iv[kSm4BlockSize], const uint8_t* input,
                uint8_t* output);

// One-shot ECB encryption with its own key schedule (safe to call from several threads).
int Sm4Cipher(const uint8_t key[kSm4KeySize], const uint8_t* data, uint8_t* output, int length);
