// SM3 (GB/T 32905): the 256-bit hash of the secure channel's seed.
#pragma once

#include <cstdint>

struct Sm3Context {
    uint32_t total[2];  // bytes absorbed, low word first
    uint32_t state[8];  // chaining words
    uint8_t buffer[64];
};

constexpr int kSm3DigestSize = 32;
constexpr int kSm3BlockSize = 64;

void Sm3Init(Sm3Context* ctx);
// A length of 0 or less absorbs nothing.
void Sm3Update(Sm3Context* ctx, const uint8_t* data, int length);
void Sm3Final(Sm3Context* ctx, uint8_t digest[kSm3DigestSize]);
void Sm3Digest(const uint8_t* data, int length, uint8_t digest[kSm3DigestSize]);
void Sm3Compress(Sm3Context* ctx, const uint8_t block[kSm3BlockSize]);

// The compression routine in use is the one that runs fastest here, picked at first use by timing
// each one this build and CPU can run on a short buffer (about 0.3 ms): the plain one, the message
// expanded with SSE2 (every 64-bit CPU has it), and BMI2 rotations beside that. Which one wins
// depends on the core, not only on its features. Selecting one by hand exists for the tests, which
// run the vectors through each, and the benchmark; false when this build or CPU cannot run the one
// asked for.
enum class Sm3Compressor { kScalar, kSse2, kBmi2 };
bool Sm3SelectCompressor(Sm3Compressor which);
// Drops a choice by hand (and an earlier pick): the next use picks by timing again.
void Sm3SelectFastestCompressor();
// The routine hashing now, picked first if none is.
Sm3Compressor Sm3CompressorInUse();
// "plain", "sse2" or "bmi2", for the benchmark's rows and the tests' names.
const char* Sm3CompressorName(Sm3Compressor which);
