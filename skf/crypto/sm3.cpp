#include "sm3.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#else
#include <chrono>
#endif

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
// x ^ (x <<< 15) ^ (x <<< 23) nested: one copy fewer than P0's form, and its longer chain is off the
// rounds' critical path.
inline uint32_t P1(uint32_t x) {
    return x ^ Rotl32(x ^ Rotl32(x, 8), 15);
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

enum class Expansion { kScalar, kSse2 };

// Four message words as one value; GCC's vector extension rather than SSE2's intrinsics, so that
// the same code compiles for a 32-bit build whose baseline lacks SSE2 and only the routine built for
// SSE2 (and run where the CPU has it) uses the vector registers.
typedef uint32_t Words4 __attribute__((vector_size(16)));

// Macros, not functions: a vector passed by value would change the 32-bit calling convention.
#define SM3_ROTL4(v, n) ((v) << (n) | (v) >> (32 - (n)))
// The first three words of one step's four, then the first of the next step's.
#define SM3_JOIN4(older, newer) __builtin_shuffle((older), (newer), Words4{0, 1, 2, 4})

// W_{j+16..j+18} from W_{j..j+15}. Three at a time, as W_{j+19} would need W_{j+16}. The vector form
// also writes x[j+19], which the next step overwrites, and keeps each step's four words in
// steps[j / 3]: a load of four words written by two different recent stores cannot take them from
// the store queue and waits for both to reach the cache, so the windows that start in the last two
// steps' words are put together from the kept ones instead.
template <Expansion kind>
[[gnu::always_inline]] inline void ExpandThree(uint32_t* x, Words4* steps, int j) {
    if constexpr (kind == Expansion::kSse2) {
        const int k = j / 3;
        Words4 w0, w3, w7, w10, w13;  // W_{j+n..j+n+3} for each n
        std::memcpy(&w0, x + j, sizeof w0);
        std::memcpy(&w3, x + j + 3, sizeof w3);
        if (k >= 3)
            w7 = SM3_JOIN4(steps[k - 3], steps[k - 2]);
        else
            std::memcpy(&w7, x + j + 7, sizeof w7);
        if (k >= 2)
            w10 = SM3_JOIN4(steps[k - 2], steps[k - 1]);
        else
            std::memcpy(&w10, x + j + 10, sizeof w10);
        if (k >= 1)
            w13 = steps[k - 1];
        else
            std::memcpy(&w13, x + j + 13, sizeof w13);
        Words4 t = w0 ^ w7 ^ SM3_ROTL4(w13, 15);
        t ^= SM3_ROTL4((t ^ SM3_ROTL4(t, 8)), 15);
        t ^= SM3_ROTL4(w3, 7) ^ w10;
        steps[k] = t;
        std::memcpy(x + j + 16, &t, sizeof t);
        // The rounds then read the words from memory as operands, instead of the compiler taking
        // them out of the vector register one lane at a time.
        asm volatile("" ::: "memory");
    } else {
        (void)steps;
        for (int i = j; i < j + 3; ++i)
            x[i + 16] = P1(x[i] ^ x[i + 7] ^ Rotl32(x[i + 13], 15)) ^ Rotl32(x[i + 3], 7) ^ x[i + 10];
    }
}

// One round. Instead of moving the eight words along, the caller rotates their roles. Every third
// round first expands the three message words needed twelve rounds later: far enough ahead that
// the expansion's chain runs beside the rounds', near enough that both share the reorder window.
#define SM3_ROUND(A, B, C, D, E, F, G, H, j, FF, GG)                     \
    do {                                                                 \
        if ((j) % 3 == 0 && (j) <= 51) ExpandThree<kind>(x, steps, (j)); \
        const uint32_t a12 = Rotl32(A, 12);                              \
        const uint32_t ss1 = Rotl32(a12 + E + kRoundConst[j], 7);        \
        D += FF(A, B, C) + (ss1 ^ a12) + (x[j] ^ x[(j) + 4]);            \
        H = P0(H + GG(E, F, G) + ss1 + x[j]);                            \
        B = Rotl32(B, 9);                                                \
        F = Rotl32(F, 19);                                               \
    } while (0)

#define SM3_FOUR_ROUNDS(j, FF, GG)                      \
    SM3_ROUND(a, b, c, d, e, f, g, h, (j), FF, GG);     \
    SM3_ROUND(d, a, b, c, h, e, f, g, (j) + 1, FF, GG); \
    SM3_ROUND(c, d, a, b, g, h, e, f, (j) + 2, FF, GG); \
    SM3_ROUND(b, c, d, a, f, g, h, e, (j) + 3, FF, GG)

// The chaining words stay in registers from one block to the next.
template <Expansion kind>
[[gnu::always_inline]] inline void CompressBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; blocks != 0; --blocks, data += kSm3BlockSize) {
        alignas(16) uint32_t x[72];                       // W_0..W_67, and the vector expansion's spare lane
        Words4 steps[kind == Expansion::kSse2 ? 18 : 1];  // the vector expansion's, one per step
        for (int j = 0; j < 16; ++j) x[j] = LoadBe32(data + 4 * j);
        x[16] = 0;  // read, for the spare lane only, by the first vector step
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        // Fully unrolled, so that constants and message positions are fixed operands.
#pragma GCC unroll 4
        for (int j = 0; j < 16; j += 4) {
            SM3_FOUR_ROUNDS(j, Ff0, Gg0);
        }
#pragma GCC unroll 12
        for (int j = 16; j < 64; j += 4) {
            SM3_FOUR_ROUNDS(j, Ff1, Gg1);
        }
        a ^= a0, b ^= b0, c ^= c0, d ^= d0, e ^= e0, f ^= f0, g ^= g0, h ^= h0;
    }
    state[0] = a, state[1] = b, state[2] = c, state[3] = d;
    state[4] = e, state[5] = f, state[6] = g, state[7] = h;
}

using CompressFn = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

void CompressScalar(uint32_t state[8], const uint8_t* data, size_t blocks) {
    CompressBlocks<Expansion::kScalar>(state, data, blocks);
}

#if defined(__x86_64__) || defined(__i386__)
// These keep 16-byte-aligned vectors on the stack, and a 32-bit caller (one built by MSVC) may enter
// with the stack aligned to 4 bytes only: realign it on entry. The 64-bit ABI keeps it aligned.
#if defined(__i386__)
#define SM3_REALIGN_STACK [[gnu::force_align_arg_pointer]]
#else
#define SM3_REALIGN_STACK
#endif

// Every 64-bit CPU has SSE2; a 32-bit build is asked for nothing beyond the i686, so it checks.
[[gnu::target("sse2")]] SM3_REALIGN_STACK void CompressSse2(uint32_t state[8], const uint8_t* data,
                                                            size_t blocks) {
    CompressBlocks<Expansion::kSse2>(state, data, blocks);
}

// The same where BMI2 is there too: RORX rotates into a fresh register, so the many rotations of a
// word that is still needed lose the copy the two-operand ROL needs first. (No CPU has BMI2 without
// SSE2.)
[[gnu::target("sse2,bmi2")]] SM3_REALIGN_STACK void CompressBmi2(uint32_t state[8], const uint8_t* data,
                                                                 size_t blocks) {
    CompressBlocks<Expansion::kSse2>(state, data, blocks);
}

bool CpuHas(Sm3Compressor which) {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    switch (which) {
        case Sm3Compressor::kScalar:
            return true;
        case Sm3Compressor::kSse2:
            return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
        case Sm3Compressor::kBmi2:
            return CpuHas(Sm3Compressor::kSse2) && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
                   (ebx & bit_BMI2) != 0;
    }
    return false;
}

uint64_t Ticks() {
    return __rdtsc();
}
#else
constexpr CompressFn CompressSse2 = nullptr;
constexpr CompressFn CompressBmi2 = nullptr;
bool CpuHas(Sm3Compressor which) {
    return which == Sm3Compressor::kScalar;
}

uint64_t Ticks() {
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}
#endif

constexpr Sm3Compressor kCompressors[] = {Sm3Compressor::kScalar, Sm3Compressor::kSse2, Sm3Compressor::kBmi2};

// What each choice runs, or nullptr where this build or CPU has no such routine.
CompressFn Routine(Sm3Compressor which) {
    if (!CpuHas(which)) return nullptr;
    switch (which) {
        case Sm3Compressor::kScalar:
            return CompressScalar;
        case Sm3Compressor::kSse2:
            return CompressSse2;
        case Sm3Compressor::kBmi2:
            return CompressBmi2;
    }
    return nullptr;
}

// The routine that runs fastest here. The CPU's features do not tell: the vector expansion's gain
// depends on how the core forwards stores and what shares it, and the plain routine has beaten the
// BMI2 one on a core that has BMI2. So each routine this CPU can run hashes the same 2 KiB in turns,
// and each one's fastest run counts: a run that was preempted or met a cold cache only loses. About
// 0.3 ms in all, once.
CompressFn Fastest() {
    // Called through a volatile pointer, so that no routine is inlined here and its work moved
    // across the clock readings or dropped as unused.
    CompressFn volatile candidates[std::size(kCompressors)];
    uint64_t best[std::size(kCompressors)];
    size_t count = 0;
    for (Sm3Compressor which : kCompressors)
        if (const CompressFn fn = Routine(which)) candidates[count] = fn, best[count++] = UINT64_MAX;
    if (count == 1) return candidates[0];

    uint8_t data[32 * kSm3BlockSize];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = uint8_t(i * 131 + 7);
    uint32_t state[8];
    std::memcpy(state, kIv, sizeof kIv);
    constexpr int kRuns = 12;
    for (int run = 0; run <= kRuns; ++run) {  // run 0 only warms code and caches
        for (size_t i = 0; i < count; ++i) {
            const uint64_t start = Ticks();
            candidates[i](state, data, sizeof data / kSm3BlockSize);
            const uint64_t took = Ticks() - start;
            if (run != 0 && took < best[i]) best[i] = took;
        }
    }
    size_t fastest = 0;
    for (size_t i = 1; i < count; ++i)
        if (best[i] < best[fastest]) fastest = i;
    return candidates[fastest];
}

// The routine in use: picked at first use, or chosen by hand. Picking takes the mutex, so that
// callers arriving meanwhile wait for the pick rather than time the routines against each other.
std::atomic<CompressFn> g_compress{nullptr};
std::mutex g_pickMutex;

CompressFn Compressor() {
    CompressFn fn = g_compress.load(std::memory_order_acquire);
    if (fn == nullptr) {
        const std::lock_guard<std::mutex> lock(g_pickMutex);
        fn = g_compress.load(std::memory_order_acquire);
        if (fn == nullptr) {
            fn = Fastest();
            g_compress.store(fn, std::memory_order_release);
        }
    }
    return fn;
}

}  // namespace

bool Sm3SelectCompressor(Sm3Compressor which) {
    const CompressFn fn = Routine(which);
    if (fn == nullptr) return false;
    const std::lock_guard<std::mutex> lock(g_pickMutex);
    g_compress.store(fn, std::memory_order_release);
    return true;
}

void Sm3SelectFastestCompressor() {
    const std::lock_guard<std::mutex> lock(g_pickMutex);
    g_compress.store(nullptr, std::memory_order_release);
}

Sm3Compressor Sm3CompressorInUse() {
    const CompressFn fn = Compressor();
    for (Sm3Compressor which : kCompressors)
        if (Routine(which) == fn) return which;
    return Sm3Compressor::kScalar;  // not reached: every routine in use is one of them
}

void Sm3Compress(Sm3Context* ctx, const uint8_t block[kSm3BlockSize]) {
    Compressor()(ctx->state, block, 1);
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
    if (left >= 64) {
        Compressor()(ctx->state, data, left / 64);
        data += left & ~size_t(63);
        left &= 63;
    }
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

const char* Sm3CompressorName(Sm3Compressor which) {
    switch (which) {
        case Sm3Compressor::kScalar:
            return "plain";
        case Sm3Compressor::kSse2:
            return "sse2";
        case Sm3Compressor::kBmi2:
            return "bmi2";
    }
    return "unknown";
}
