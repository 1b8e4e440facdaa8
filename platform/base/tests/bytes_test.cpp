/*
 * Tests ByteReader and ByteWriter. A read that fails leaves the cursor where it was, and a
 * length-prefixed field can never claim bytes past the end. A writer over a fixed buffer refuses
 * to overflow and stays failed afterwards. A growing writer can go back and patch a length it
 * wrote earlier.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace {

using nqx::ByteReader;
using nqx::ByteWriter;

TEST(ByteReader, ReadsBothByteOrdersAndFailsClosedWhenShort) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
    ByteReader r(bytes, sizeof bytes);
    uint16_t be = 0;
    uint32_t le = 0;
    ASSERT_TRUE(r.ReadU16Be(&be));
    EXPECT_EQ(be, 0x1234);
    // Two of the five bytes have been read, so only three remain and a four-byte read has to fail.
    EXPECT_FALSE(r.ReadU32Le(&le)) << "three bytes left";
    EXPECT_EQ(r.remaining(), 3u) << "a failed read does not move the cursor";
    uint8_t b = 0;
    ASSERT_TRUE(r.ReadU8(&b));
    EXPECT_EQ(b, 0x56);
    // The bytes read are 0x78 and then 0x9a; in little-endian order they make 0x9a78.
    ASSERT_TRUE(r.ReadU16Le(&be));
    EXPECT_EQ(be, 0x9a78);
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(r.ReadU8(&b));
    EXPECT_FALSE(r.Skip(1));
}

TEST(ByteReader, LengthPrefixedFieldsNeverReachPastTheEnd) {
    const struct {
        std::vector<uint8_t> input;
        bool ok;
        size_t fieldSize;
    } cases[] = {
        {{0x00, 0x02, 0xAA, 0xBB, 0xCC}, true, 2},
        {{0x00, 0x00}, true, 0},
        {{0x00, 0x04, 0xAA, 0xBB}, false, 0},  // claims more than there is
        {{0xFF, 0xFF}, false, 0},
        {{0x00}, false, 0},  // the length itself is short
    };
    // The failing cases claim 4 bytes with 2 left, claim 0xFFFF with none left, or have only one
    // byte of the length itself.
    for (const auto& c : cases) {
        ByteReader r(c.input);
        ByteReader field;
        EXPECT_EQ(r.ReadU16BePrefixed(&field), c.ok);
        if (c.ok) {
            EXPECT_EQ(field.remaining(), c.fieldSize);
        } else {
            EXPECT_EQ(r.remaining(), c.input.size()) << "cursor unchanged on failure";
        }
    }
}

TEST(ByteWriter, FixedBufferRefusesOverflowAndStaysFailed) {
    uint8_t buffer[5] = {};
    // The writer writes into the caller's five-byte array and does not grow, so any write that
    // does not fit is refused.
    ByteWriter w(buffer);
    EXPECT_TRUE(w.WriteU16Be(0x0102));
    EXPECT_TRUE(w.WriteU16Le(0x0304));
    // The refused write stores nothing, so the last byte of the buffer is still zero in the
    // expected bytes below.
    EXPECT_FALSE(w.WriteU16Be(0xFFFF)) << "one byte of room left";
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.WriteU8(7)) << "a failed writer stays failed";
    EXPECT_EQ(w.size(), 4u);
    // 0x0304 written little-endian shows up as 04 03.
    const uint8_t expected[5] = {0x01, 0x02, 0x04, 0x03, 0x00};
    EXPECT_EQ(0, memcmp(buffer, expected, 5));
}

TEST(ByteWriter, GrowsAndPatchesALengthWrittenEarlier) {
    ByteWriter w;
    w.WriteU16Be(0);
    w.WriteBytes("abc", 3);
    w.WriteZeros(2);
    w.WriteU32Le(0x11223344);
    // The writer holds 2 + 3 + 2 + 4 = 11 bytes; without the 2-byte prefix that is 9, so the
    // prefix becomes 00 09.
    ASSERT_TRUE(w.PatchU16Be(0, uint16_t(w.size() - 2)));
    // Offset size() - 1 = 10 leaves one byte, and the patch needs two.
    EXPECT_FALSE(w.PatchU16Be(w.size() - 1, 0)) << "patch past the end";
    const std::vector<uint8_t> expected = {0x00, 0x09, 'a', 'b', 'c', 0, 0, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(w.Take(), expected);
}

}  // namespace
