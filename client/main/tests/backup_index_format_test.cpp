/*
 * Checks the fixed binary layout of the backup index: a 16-byte header followed by 1674-byte
 * records, each holding a little-endian time, two 32-bit counts and NUL-terminated text fields.
 * Records built with MakeBackupRecord pass through SerializeBackupIndex and ParseBackupIndex
 * unchanged. Damaged inputs are sorted into kCorrupt or kTruncated with no records returned, and
 * overlong texts are cut to fit. PrependNewest keeps the list newest first, capped at 999 records.
 */
#include "backup/backup_index_format.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "text/utf8.h"

namespace nqx::client {

using namespace nqx::text;
namespace {

// Builds a record with fixed firmware, serial, counts 7 and 42 and Chinese texts, varying only the
// time and file name.
tagBACKUPRECORD Record(int64_t time, const std::string& fileName) {
    return MakeBackupRecord(
        {time, L"1.2.3", L"NQ00000000000123", 7, 42, L"我的Norqal备份", L"第一行\r\n第二行", fileName});
}

// Times and file names fall as i grows, so the vector is already newest first. Record 0 has time
// 2000000000 and name 20300101000000.auv; record 998 has 1999999002 and 20300100999002.auv.
std::vector<tagBACKUPRECORD> Records(size_t count) {
    std::vector<tagBACKUPRECORD> records;
    for (size_t i = 0; i < count; ++i)
        records.push_back(
            Record(static_cast<int64_t>(2000000000 - i), std::to_string(20300101000000 - i) + ".auv"));
    return records;
}

void ExpectSameRecords(const std::vector<tagBACKUPRECORD>& a, const std::vector<tagBACKUPRECORD>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << "record " << i;
}

class IndexRoundTrip : public ::testing::TestWithParam<size_t> {};

TEST_P(IndexRoundTrip, ReadsBackWhatWasWritten) {
    const std::vector<tagBACKUPRECORD> records = Records(GetParam());
    const std::vector<uint8_t> bytes = SerializeBackupIndex(records);
    // Size is the header plus a fixed size per record. One record gives 16 + 1674 = 1690 bytes,
    // and 999 records give 1672342.
    ASSERT_EQ(bytes.size(), 16 + GetParam() * 1674);
    const ParsedBackupIndex parsed = ParseBackupIndex(bytes);
    EXPECT_EQ(parsed.result, IndexParseResult::kValid);
    ExpectSameRecords(parsed.records, records);
}

// Covers the empty index, a single record and the largest count the format accepts.
INSTANTIATE_TEST_SUITE_P(Counts, IndexRoundTrip, ::testing::Values(0u, 1u, 999u));

TEST(BackupIndexFormat, HeaderAndRecordFieldsSitAtTheirOffsets) {
    tagBACKUPRECORD record = Record(0x0102030405060708, "20240102030405.auv");
    record.noteCount = -2;
    const std::vector<uint8_t> bytes = SerializeBackupIndex(std::vector{record});
    ASSERT_EQ(bytes.size(), 16u + 1674u);
    // The magic comes first, then fixed bytes whose byte 6 the damage test treats as the version,
    // then the count 1 read little-endian from byte 8.
    const std::vector<uint8_t> header = {'K', 'T', 'R', 'S', 0x00, 0x00, 0x02, 0x01, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), header);
    const uint8_t* r = bytes.data() + 16;
    EXPECT_EQ(r[0], 0x08);  // little-endian time
    EXPECT_EQ(r[7], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 8)), "1.2.3");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 24)), "NQ00000000000123");
    // Offsets 42 to 49 hold the two counts: -2 in two's complement as FE FF FF FF, then 42. The
    // offsets of the texts around them give a 16-byte firmware field at 8 and an 18-byte serial
    // field at 24.
    EXPECT_EQ(std::vector<uint8_t>(r + 42, r + 50),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 42, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 50)), WideToUtf8(L"我的Norqal备份"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 102)), WideToUtf8(L"第一行\r\n第二行"));
    // The file name field starts at 1642 and, in a 1674-byte record, has 32 bytes. The name field
    // spans 50 to 101 and the note spans 102 to 1641.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 1642)), "20240102030405.auv");
    // Bytes after a text's terminator are zero.
    for (size_t i = 1642 + 18; i < 1674; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(BackupIndexFormat, RejectsDamagedHeadersAndShortRecords) {
    const std::vector<uint8_t> valid = SerializeBackupIndex(Records(2));
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
        IndexParseResult expected;
    };
    // Header damage (magic, version, a count above 999, fewer than 16 bytes) gives kCorrupt. A
    // sound header over too few record bytes gives kTruncated. With only two records present,
    // count 1000 would also be short, so kCorrupt there shows the count limit wins over the length
    // check.
    const Case cases[] = {
        {"wrong magic", [](Bytes& b) { b[3] = 's'; }, IndexParseResult::kCorrupt},
        {"other version", [](Bytes& b) { b[6] = 0x03; }, IndexParseResult::kCorrupt},
        {"count 1000", [](Bytes& b) { b[8] = 0xE8, b[9] = 0x03; }, IndexParseResult::kCorrupt},
        {"count far above 999", [](Bytes& b) { b[11] = 0x80; }, IndexParseResult::kCorrupt},
        {"header cut short", [](Bytes& b) { b.resize(15); }, IndexParseResult::kCorrupt},
        {"empty file", [](Bytes& b) { b.clear(); }, IndexParseResult::kCorrupt},
        {"last byte of a record missing", [](Bytes& b) { b.pop_back(); }, IndexParseResult::kTruncated},
        {"second record missing", [](Bytes& b) { b.resize(16 + 1674); }, IndexParseResult::kTruncated},
        {"more records announced", [](Bytes& b) { b[8] = 3; }, IndexParseResult::kTruncated},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        c.damage(bytes);
        const ParsedBackupIndex parsed = ParseBackupIndex(bytes);
        EXPECT_EQ(parsed.result, c.expected) << c.what;
        EXPECT_TRUE(parsed.records.empty()) << c.what;
    }
}

TEST(BackupIndexFormat, KeepsLongestChineseNameAndNoteWhole) {
    const std::wstring name(16, L'备');   // 48 bytes of UTF-8
    const std::wstring note(512, L'注');  // 1536 bytes of UTF-8
    const tagBACKUPRECORD record = MakeBackupRecord({1, L"", L"", 0, 0, name, note, "1.auv"});
    const ParsedBackupIndex parsed = ParseBackupIndex(SerializeBackupIndex(std::vector{record}));
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(Utf8ToWide(RecordText(parsed.records[0].name)), name);
    EXPECT_EQ(Utf8ToWide(RecordText(parsed.records[0].note)), note);
}

TEST(BackupIndexFormat, CutsOverlongTextsAtACharacterBoundaryWithTheTerminatorKept) {
    // Firmware and serial come from the token; a long one must not run into the next field.
    const tagBACKUPRECORD record = MakeBackupRecord(
        {1, L"0123456789abcdefXYZ", L"序列号序列号序列号", 0, 0, std::wstring(30, L'名'), L"", "1.auv"});
    // Each cut is the field size less one byte for the terminator. Firmware keeps 15 of its 19
    // characters. The serial's nine three-byte characters need 27 bytes but only 17 are usable, so
    // five characters (15 bytes) stay rather than part of a sixth. The name keeps 17 characters,
    // 51 of its 52 bytes.
    EXPECT_EQ(RecordText(record.firmware), "0123456789abcde");
    EXPECT_EQ(Utf8ToWide(RecordText(record.serial)), L"序列号序列");  // 15 of 17 bytes
    EXPECT_EQ(Utf8ToWide(RecordText(record.name)), std::wstring(17, L'名'));
    EXPECT_EQ(record.serial[17], '\0');
}

TEST(BackupIndexFormat, TerminatesTextFieldsOfAHostileFile) {
    std::vector<uint8_t> bytes = SerializeBackupIndex(Records(1));
    // Every byte from the file name field to the end becomes 'A', so the parser must supply the
    // terminator itself, leaving 31 of the 32 bytes.
    std::fill(bytes.begin() + 16 + 1642, bytes.end(), uint8_t('A'));  // fileName without a terminator
    const ParsedBackupIndex parsed = ParseBackupIndex(bytes);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(RecordText(parsed.records[0].fileName).size(), 31u);
}

TEST(BackupIndexFormat, FullIndexDropsItsOldestRecordForTheNewest) {
    std::vector<tagBACKUPRECORD> records = Records(999);
    const tagBACKUPRECORD newest = Record(2100000000, "20360101000000.auv");
    // With 999 records already, the new record goes in front and the last, oldest record (index
    // 998) comes back as dropped.
    const std::vector<tagBACKUPRECORD> dropped = PrependNewest(&records, newest);
    ASSERT_EQ(records.size(), 999u);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(RecordText(dropped[0].fileName), std::to_string(20300101000000 - 998) + ".auv");
    EXPECT_EQ(RecordText(records[0].fileName), "20360101000000.auv");
    EXPECT_EQ(RecordText(records[1].fileName), "20300101000000.auv");
    EXPECT_EQ(ParseBackupIndex(SerializeBackupIndex(records)).records.size(), 999u);
}

TEST(BackupIndexFormat, NewestRecordComesFirst) {
    std::vector<tagBACKUPRECORD> records;
    PrependNewest(&records, Record(1, "a.auv"));
    PrependNewest(&records, Record(2, "b.auv"));
    // Below the cap nothing is dropped.
    EXPECT_TRUE(PrependNewest(&records, Record(3, "c.auv")).empty());
    const ParsedBackupIndex parsed = ParseBackupIndex(SerializeBackupIndex(records));
    ASSERT_EQ(parsed.records.size(), 3u);
    // Unary plus passes EXPECT_EQ a copy of the field's value instead of a reference to the record
    // field.
    EXPECT_EQ(+parsed.records[0].time, 3);
    EXPECT_EQ(+parsed.records[2].time, 1);
}

}  // namespace
}  // namespace nqx::client
