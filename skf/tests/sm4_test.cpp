/*
 * Tests the SM4 block cipher against fixed reference blocks, OpenSSL and its own alternative entry
 * points. Encryption and decryption contexts come from separate key setups and are used for ECB
 * and CBC over whole 16-byte blocks. The one-shot Sm4Cipher is checked to match ECB encryption,
 * and every entry point must reject lengths that are not whole blocks without touching its output
 * or IV.
 */
#include "crypto/sm4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "openssl_reference.h"

namespace {

using nqx::test::Bytes;

// Used both as the key and as the plaintext block in the two fixed-vector tests.
const Bytes kStdKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                       0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

TEST(Sm4, ReproducesTheStandardsSingleBlockExample) {
    const Bytes expected = {0x68, 0x1e, 0xdf, 0x34, 0xd2, 0x06, 0x96, 0x5e,
                            0x86, 0xb3, 0xe9, 0x4f, 0x53, 0x6e, 0x42, 0x46};
    Sm4Context enc, dec;
    Sm4SetKeyEnc(&enc, kStdKey.data());
    Sm4SetKeyDec(&dec, kStdKey.data());
    // The context records its direction: 1 after the encryption key setup, 0 after the decryption
    // one.
    EXPECT_EQ(enc.mode, 1);
    EXPECT_EQ(dec.mode, 0);

    Bytes block = kStdKey;
    // Input and output are the same buffer, so ECB must work in place.
    ASSERT_EQ(Sm4CryptEcb(&enc, 16, block.data(), block.data()), 0);
    EXPECT_EQ(block, expected);
    ASSERT_EQ(Sm4CryptEcb(&dec, 16, block.data(), block.data()), 0);
    EXPECT_EQ(block, kStdKey);
}

TEST(Sm4, ReproducesTheStandardsMillionFoldExample) {
    const Bytes expected = {0x59, 0x52, 0x98, 0xc7, 0xc6, 0xfd, 0x27, 0x1f,
                            0x04, 0x02, 0xf8, 0x04, 0xc3, 0x3d, 0x3f, 0x66};
    Sm4Context enc;
    Sm4SetKeyEnc(&enc, kStdKey.data());
    Bytes block = kStdKey;
    // Each pass encrypts the previous pass's ciphertext with the same context; return values are
    // not checked inside the loop.
    for (int i = 0; i < 1000000; ++i) Sm4CryptEcb(&enc, 16, block.data(), block.data());
    EXPECT_EQ(block, expected);
}

TEST(Sm4, CipherRejectsPartialBlocksAndWritesNothing) {
    // None of these is a multiple of 16. -16 checks that a negative length is rejected rather than
    // treated as a large size.
    for (int length : {1, 15, 17, 18, 31, -16}) {
        // Input and output get different fill bytes, so a write to either one is visible in the
        // checks below.
        Bytes data(48, 0xA5), out(48, 0x5A);
        EXPECT_EQ(Sm4Cipher(kStdKey.data(), data.data(), out.data(), length), kSm4BadLength) << length;
        // Same call with input and output aliased, which must also leave the buffer untouched.
        EXPECT_EQ(Sm4Cipher(kStdKey.data(), data.data(), data.data(), length), kSm4BadLength) << length;
        EXPECT_EQ(data, Bytes(48, 0xA5));
        EXPECT_EQ(out, Bytes(48, 0x5A));

        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, kStdKey.data());
        // A rejected CBC call must not advance the IV, checked against all zeros below.
        uint8_t iv[16] = {};
        EXPECT_EQ(Sm4CryptEcb(&ctx, length, data.data(), out.data()), kSm4BadLength);
        EXPECT_EQ(Sm4CryptCbc(&ctx, kSm4Encrypt, length, iv, data.data(), out.data()), kSm4BadLength);
        EXPECT_EQ(out, Bytes(48, 0x5A));
        EXPECT_EQ(Bytes(iv, iv + 16), Bytes(16, 0));
    }
}

// 64 bytes is four blocks. Sm4Cipher takes the raw key and must give the same bytes as an
// encryption context in ECB.
TEST(Sm4, CipherEncryptsWholeBlocksLikeTheContextForm) {
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    Bytes viaCipher(64), viaContext(64);
    ASSERT_EQ(Sm4Cipher(kStdKey.data(), data.data(), viaCipher.data(), 64), 0);
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, kStdKey.data());
    ASSERT_EQ(Sm4CryptEcb(&ctx, 64, data.data(), viaContext.data()), 0);
    EXPECT_EQ(viaCipher, viaContext);
    // Zero is a whole number of blocks, so it is accepted and returns 0.
    EXPECT_EQ(Sm4Cipher(kStdKey.data(), data.data(), data.data(), 0), 0);
}

TEST(Sm4, CbcCarriesTheIvAcrossCalls) {
    Bytes plain(48);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(0xF0 ^ i);
    const uint8_t iv0[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    Sm4Context enc, dec;
    Sm4SetKeyEnc(&enc, kStdKey.data());
    Sm4SetKeyDec(&dec, kStdKey.data());

    uint8_t iv[16];
    Bytes oneCall(48), twoCalls(48);
    std::memcpy(iv, iv0, 16);
    ASSERT_EQ(Sm4CryptCbc(&enc, kSm4Encrypt, 48, iv, plain.data(), oneCall.data()), 0);
    // After the call the IV buffer holds the last ciphertext block, which is what lets a later
    // call continue the chain.
    EXPECT_EQ(Bytes(iv, iv + 16), Bytes(oneCall.end() - 16, oneCall.end()));

    std::memcpy(iv, iv0, 16);
    // Encrypting 32 then 16 bytes with the carried IV must equal one 48-byte call.
    ASSERT_EQ(Sm4CryptCbc(&enc, kSm4Encrypt, 32, iv, plain.data(), twoCalls.data()), 0);
    ASSERT_EQ(Sm4CryptCbc(&enc, kSm4Encrypt, 16, iv, plain.data() + 32, twoCalls.data() + 32), 0);
    EXPECT_EQ(oneCall, twoCalls);

    // Decrypting in place, in two calls, restores the plaintext.
    std::memcpy(iv, iv0, 16);
    // The split here (16 then 32) differs from the encryption split, so chaining must not depend
    // on how calls divide the data.
    ASSERT_EQ(Sm4CryptCbc(&dec, kSm4Decrypt, 16, iv, twoCalls.data(), twoCalls.data()), 0);
    ASSERT_EQ(Sm4CryptCbc(&dec, kSm4Decrypt, 32, iv, twoCalls.data() + 16, twoCalls.data() + 16), 0);
    EXPECT_EQ(twoCalls, plain);
}

TEST(Sm4, AgreesWithOpenSslOnRandomInputs) {
    // A fixed seed makes every run use the same keys, IVs and data.
    std::mt19937 rng(7702);
    // Block counts from 0 to 256, so the empty buffer and up to 4096 bytes are covered.
    std::uniform_int_distribution<int> blocks(0, 256), byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        uint8_t key[16], iv[16];
        for (auto& b : key) b = uint8_t(byte(rng));
        for (auto& b : iv) b = uint8_t(byte(rng));
        Bytes data(size_t(blocks(rng)) * 16);
        for (auto& b : data) b = uint8_t(byte(rng));

        Sm4Context enc, dec;
        Sm4SetKeyEnc(&enc, key);
        Sm4SetKeyDec(&dec, key);
        Bytes ecb(data.size()), cbc(data.size()), back(data.size());
        ASSERT_EQ(Sm4CryptEcb(&enc, int(data.size()), data.data(), ecb.data()), 0);
        // ECB has no IV, so the reference is given nullptr.
        ASSERT_EQ(ecb, nqx::test::OpenSslSm4(EVP_sm4_ecb(), true, key, nullptr, data));
        ASSERT_EQ(Sm4CryptEcb(&dec, int(ecb.size()), ecb.data(), back.data()), 0);
        ASSERT_EQ(back, data);

        uint8_t ivCopy[16];
        // Sm4CryptCbc overwrites the IV it is given; the untouched `iv` is still needed for both
        // OpenSSL calls below.
        std::memcpy(ivCopy, iv, 16);
        ASSERT_EQ(Sm4CryptCbc(&enc, kSm4Encrypt, int(data.size()), ivCopy, data.data(), cbc.data()), 0);
        ASSERT_EQ(cbc, nqx::test::OpenSslSm4(EVP_sm4_cbc(), true, key, iv, data));
        // OpenSSL decrypting our CBC output must give back the input, checking the other direction
        // against the reference.
        ASSERT_EQ(nqx::test::OpenSslSm4(EVP_sm4_cbc(), false, key, iv, cbc), data);
    }
}

}  // namespace
