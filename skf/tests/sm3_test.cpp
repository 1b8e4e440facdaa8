/*
 * Checks the SM3 hash against fixed digests, against OpenSSL on random and boundary-length inputs,
 * and across every split of streaming updates. The parameterised cases first select one
 * compression routine, which is process-wide state. TearDown restores the timed pick so later
 * tests do not inherit a choice made by hand. The Sm3Pick tests check that selection mechanism
 * itself.
 */
#include "crypto/sm3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "openssl_reference.h"

namespace {

using nqx::test::Bytes;

// Lowercase hex with the high nibble first, so results compare directly with the digest literals.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Sm3Digest takes an int length; the inputs here are at most 4096 bytes.
Bytes Digest(const Bytes& data) {
    Bytes out(kSm3DigestSize);
    Sm3Digest(data.data(), int(data.size()), out.data());
    return out;
}

Bytes Ascii(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

constexpr const char* kAbcDigest = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";

// Every case runs through each compression routine this CPU can run.
class Sm3 : public testing::TestWithParam<Sm3Compressor> {
protected:
    // A routine this CPU cannot run skips the case rather than failing it.
    void SetUp() override {
        if (!Sm3SelectCompressor(GetParam())) GTEST_SKIP() << "this CPU cannot run it";
    }
    void TearDown() override { Sm3SelectFastestCompressor(); }
};

TEST_P(Sm3, ReproducesTheStandardsExamples) {
    std::string abcd16;
    // Sixteen repetitions of "abcd" make exactly 64 bytes, one full block, so the padding goes
    // into a second block, while "abc" fits in one.
    for (int i = 0; i < 16; ++i) abcd16 += "abcd";
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", kAbcDigest},
        {abcd16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    for (const auto& c : cases) {
        const Bytes d = Digest(Ascii(c.message));
        EXPECT_EQ(Hex(d.data(), d.size()), c.digest) << c.message;
    }
}

TEST_P(Sm3, StreamingSplitAtEveryOffsetMatchesOneShot) {
    Bytes message(200);
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 31 + 7);
    // The lengths 21, 64, 119 and 200 cover less than one block, exactly one block, the longest
    // input whose padding still fits in the second block (64+55), and more than three blocks. The
    // cut runs from 0 through len, so an empty first update and an empty second update are both
    // tried.
    for (size_t len : {size_t(21), size_t(64), size_t(119), size_t(200)}) {
        const Bytes part(message.begin(), message.begin() + long(len));
        const Bytes whole = Digest(part);
        for (size_t cut = 0; cut <= len; ++cut) {
            Sm3Context ctx;
            Sm3Init(&ctx);
            Sm3Update(&ctx, part.data(), int(cut));
            Sm3Update(&ctx, part.data() + cut, int(len - cut));
            Bytes d(kSm3DigestSize);
            Sm3Final(&ctx, d.data());
            ASSERT_EQ(d, whole) << "length " << len << " cut at " << cut;
        }
    }
}

// Zero and negative lengths must be ignored, so the context still ends up hashing the empty
// message.
TEST_P(Sm3, NonPositiveLengthAbsorbsNothing) {
    const Bytes empty = Digest({});
    Sm3Context ctx;
    Sm3Init(&ctx);
    const uint8_t junk[4] = {1, 2, 3, 4};
    Sm3Update(&ctx, junk, 0);
    Sm3Update(&ctx, junk, -4);
    Bytes d(kSm3DigestSize);
    Sm3Final(&ctx, d.data());
    EXPECT_EQ(d, empty);
    EXPECT_EQ(Hex(empty.data(), empty.size()),
              "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
}

TEST_P(Sm3, AgreesWithOpenSslOnRandomInputs) {
    // A fixed seed makes a failing round repeatable; the reported length identifies which round it
    // was.
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> length(0, 4096), byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        Bytes data(size_t(length(rng)));
        for (auto& b : data) b = uint8_t(byte(rng));
        ASSERT_EQ(Digest(data), nqx::test::OpenSslSm3(data)) << "length " << data.size();
    }
    // Every length around the padding boundaries.
    for (size_t n = 0; n <= 130; ++n) {
        // Each length from 0 to 130 is filled with its own value. This crosses 55/56 and 119/120,
        // where the length field stops fitting: for example, 56+1+8=65 is more than 64, so the
        // padding needs another block.
        const Bytes data(n, uint8_t(n));
        ASSERT_EQ(Digest(data), nqx::test::OpenSslSm3(data)) << "length " << n;
    }
}

// The routine picked by timing is one this CPU can run, and a routine chosen by hand is the one
// that hashes until the pick is asked for again.
TEST(Sm3Pick, PicksARunnableRoutineThatAChoiceByHandOverrides) {
    // Makes sure a timed pick is in force before reading which routine it chose.
    Sm3SelectFastestCompressor();
    const Sm3Compressor picked = Sm3CompressorInUse();
    EXPECT_TRUE(Sm3SelectCompressor(picked));
    for (Sm3Compressor which : {Sm3Compressor::kScalar, Sm3Compressor::kSse2, Sm3Compressor::kBmi2}) {
        // Routines this CPU cannot run are skipped, and the last successful choice stays in use.
        if (!Sm3SelectCompressor(which)) continue;
        EXPECT_EQ(Sm3CompressorInUse(), which);
        const Bytes d = Digest(Ascii("abc"));
        EXPECT_EQ(Hex(d.data(), d.size()), kAbcDigest) << int(which);
    }
    // Re-picking after the hand choices must again yield a runnable routine; the final call leaves
    // the timed pick in place for later tests.
    Sm3SelectFastestCompressor();
    EXPECT_TRUE(Sm3SelectCompressor(Sm3CompressorInUse()));
    Sm3SelectFastestCompressor();
}

// Threads hashing at once while the routine is still to be picked all hash with a valid one.
TEST(Sm3Pick, ThreadsArrivingDuringThePickAllHashCorrectly) {
    Sm3SelectFastestCompressor();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::string> digests(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            const Bytes d = Digest(Ascii("abc"));
            digests[size_t(t)] = Hex(d.data(), d.size());
        });
    for (auto& t : threads) t.join();
    for (const auto& d : digests) EXPECT_EQ(d, kAbcDigest);
    // After the threads finish, the routine left in use must still be selectable on this CPU.
    EXPECT_TRUE(Sm3SelectCompressor(Sm3CompressorInUse()));
    Sm3SelectFastestCompressor();
}

// Names each instance after its routine, so a failure shows which compressor was running.
std::string CompressorName(const testing::TestParamInfo<Sm3Compressor>& info) {
    return Sm3CompressorName(info.param);
}

// All three routines are listed; SetUp skips any that this CPU lacks.
INSTANTIATE_TEST_SUITE_P(Compressors, Sm3,
                         testing::Values(Sm3Compressor::kScalar, Sm3Compressor::kSse2, Sm3Compressor::kBmi2),
                         CompressorName);

}  // namespace
