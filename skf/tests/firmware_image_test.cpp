// The maker's firmware image and signature: what the maker's side builds, the client and the token
// read back; a changed byte anywhere is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/firmware_image.h"

namespace nqx::proto {
namespace {

// The literal has exactly 32 characters, so memcpy copies them and leaves out the terminating NUL.
const MakerSigningSeed kSeed = [] {
    MakerSigningSeed s{};
    std::memcpy(s.data(), "NQX emulator firmware signing 01", 32);
    return s;
}();

TEST(MakerSignature, SignsAndChecksBothWays) {
    const MakerPublicKey key = MakerKeyOf(kSeed);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> signature = MakerSign(kSeed, data);
    ASSERT_EQ(signature.size(), kMakerSignatureSize);
    EXPECT_TRUE(MakerSigned(key, data, signature));

    std::vector<uint8_t> otherData = data;
    // Each variant differs by one bit or one byte from the good signature, data or key. Every one
    // of them must fail.
    otherData[0] ^= 1;
    MakerPublicKey otherKey = key;
    otherKey[0] ^= 1;
    std::vector<uint8_t> shortSignature(signature.begin(), signature.end() - 1);
    std::vector<uint8_t> longSignature = signature;
    longSignature.push_back(0);
    EXPECT_FALSE(MakerSigned(key, otherData, signature));
    EXPECT_FALSE(MakerSigned(otherKey, data, signature));
    EXPECT_FALSE(MakerSigned(key, data, shortSignature));
    EXPECT_FALSE(MakerSigned(key, data, longSignature));
    // An empty signature fails on the length check, before any key is built.
    EXPECT_FALSE(MakerSigned(key, data, {}));
}

// The fields in their documented order, and the signature over exactly the bytes before it.
TEST(FirmwareImage, LayoutIsTheDocumentedOne) {
    // Generation 2, version "1.02.010" (8 bytes) and a 2-byte payload. The head below therefore
    // holds the magic, format 1, generation 2, length bytes 8 and 0, the version, payload length
    // bytes 2, 0, 0, 0, and then AA BB.
    const FirmwareImage image{2, "1.02.010", {0xAA, 0xBB}};
    const std::vector<uint8_t> bytes = BuildFirmwareImage(kSeed, image);
    const std::vector<uint8_t> head = {'N', 'Q', 'X', 'F', 1,   2, 8, 0, '1', '.',  '0',
                                       '2', '.', '0', '1', '0', 2, 0, 0, 0,   0xAA, 0xBB};
    ASSERT_EQ(bytes.size(), head.size() + kMakerSignatureSize);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    const std::vector<uint8_t> signature(bytes.begin() + std::ptrdiff_t(head.size()), bytes.end());
    // Ed25519 signatures are deterministic, so re-signing the head must reproduce the appended
    // signature byte for byte.
    EXPECT_EQ(signature, MakerSign(kSeed, head));
}

TEST(FirmwareImage, RoundTripsAndTellsWhatIsWrong) {
    const MakerPublicKey key = MakerKeyOf(kSeed);
    FirmwareImage image{1, "0.99.027", std::vector<uint8_t>(3000)};
    // The payload is a varied byte pattern: i * 13 truncated to a byte.
    for (size_t i = 0; i < image.payload.size(); ++i) image.payload[i] = uint8_t(i * 13);
    const std::vector<uint8_t> good = BuildFirmwareImage(kSeed, image);

    FirmwareImage back;
    ASSERT_EQ(CheckFirmwareImage(key, 1, good, &back), FirmwareCheck::kOk);
    EXPECT_EQ(back.generation, 1);
    EXPECT_EQ(back.version, image.version);
    EXPECT_EQ(back.payload, image.payload);
    // Passing generation 0 accepts the image whatever its generation byte.
    EXPECT_EQ(CheckFirmwareImage(key, 0, good), FirmwareCheck::kOk);  // any generation

    MakerSigningSeed otherSeed = kSeed;
    otherSeed[5] ^= 1;
    auto changed = [&](size_t at) {
        std::vector<uint8_t> b = good;
        b[at] ^= 1;
        return b;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t generation;
        FirmwareCheck check;
    };
    const Case cases[] = {
        {"other generation", good, 2, FirmwareCheck::kWrongGeneration},
        {"magic", changed(0), 1, FirmwareCheck::kMalformed},
        {"format", changed(4), 1, FirmwareCheck::kMalformed},
        {"generation byte (signed)", changed(5), 0, FirmwareCheck::kBadSignature},
        {"payload", changed(40), 1, FirmwareCheck::kBadSignature},
        {"signature", changed(good.size() - 1), 1, FirmwareCheck::kBadSignature},
        {"bytes after the signature", trailing, 1, FirmwareCheck::kMalformed},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), 1, FirmwareCheck::kMalformed},
        {"empty", {}, 1, FirmwareCheck::kMalformed},
        {"other signer", BuildFirmwareImage(otherSeed, image), 1, FirmwareCheck::kBadSignature},
        {"version not digits and dots", BuildFirmwareImage(kSeed, {1, "1.0x", {}}), 1,
         FirmwareCheck::kMalformed},
        {"empty version", BuildFirmwareImage(kSeed, {1, "", {}}), 1, FirmwareCheck::kMalformed},
        {"version too long", BuildFirmwareImage(kSeed, {1, std::string(33, '1'), {}}), 1,
         FirmwareCheck::kMalformed},
    };
    for (const Case& c : cases) {
        // out starts with known values, so the next check proves no failing case writes to it.
        FirmwareImage out{9, "untouched", {7}};
        EXPECT_EQ(CheckFirmwareImage(key, c.generation, c.bytes, &out), c.check) << c.what;
        EXPECT_EQ(out.version, "untouched") << c.what;
    }
}

}  // namespace
}  // namespace nqx::proto
