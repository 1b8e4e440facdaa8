// Bounded random inputs for the index parser: random bytes, and valid indexes with random bytes
// changed, cut or appended. Every input must parse without touching memory outside it (the host
// runs this under ASan and UBSan), and whatever parses must write back to the same records.
#include <cstdio>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "backup/backup_index_format.h"

namespace nqx::client {
namespace {

// A fixed count of inputs keeps the run bounded, and repeatable together with the fixed seed.
constexpr int kInputs = 10000;

// Rules every input must keep. A failed parse returns no records. A valid one has at most
// kMaxBackupRecords, comes from an input long enough to hold them, ends every text field with a
// NUL, and survives serializing and reparsing byte for byte.
void CheckInvariants(const std::vector<uint8_t>& input) {
    const ParsedBackupIndex parsed = ParseBackupIndex(input);
    if (parsed.result != IndexParseResult::kValid) {
        ASSERT_TRUE(parsed.records.empty());
        return;
    }
    ASSERT_LE(parsed.records.size(), kMaxBackupRecords);
    ASSERT_GE(input.size(), kBackupIndexHeaderSize + parsed.records.size() * kBackupRecordSize);
    for (const tagBACKUPRECORD& r : parsed.records) {
        ASSERT_EQ(r.firmware[sizeof r.firmware - 1], '\0');
        ASSERT_EQ(r.serial[sizeof r.serial - 1], '\0');
        ASSERT_EQ(r.name[sizeof r.name - 1], '\0');
        ASSERT_EQ(r.note[sizeof r.note - 1], '\0');
        ASSERT_EQ(r.fileName[sizeof r.fileName - 1], '\0');
    }
    const ParsedBackupIndex again = ParseBackupIndex(SerializeBackupIndex(parsed.records));
    ASSERT_EQ(again.result, IndexParseResult::kValid);
    ASSERT_EQ(again.records.size(), parsed.records.size());
    for (size_t i = 0; i < again.records.size(); ++i)
        ASSERT_EQ(std::memcmp(&again.records[i], &parsed.records[i], kBackupRecordSize), 0);
}

TEST(BackupIndexFuzz, RandomAndMutatedIndexesParseSafely) {
    std::mt19937 random(20261214);  // fixed seed: a failure reproduces
    std::vector<tagBACKUPRECORD> seedRecords;
    for (int i = 0; i < 3; ++i)
        seedRecords.push_back(
            MakeBackupRecord({i, L"1.0", L"SN", i, i, L"名", L"注", std::to_string(i) + ".auv"}));
    // Three small records make the valid starting index that three in four inputs mutate.
    const std::vector<uint8_t> seed = SerializeBackupIndex(seedRecords);

    int valid = 0;
    for (int n = 0; n < kInputs; ++n) {
        std::vector<uint8_t> input;
        // Every fourth input is pure random bytes, under 64 long. When there is room, half of
        // these start with the magic so parsing gets past the first four bytes.
        if (n % 4 == 0) {
            input.resize(random() % 64);
            for (uint8_t& b : input) b = static_cast<uint8_t>(random());
            if (input.size() >= 4 && random() % 2) std::memcpy(input.data(), "KTRS", 4);
        } else {
            input = seed;
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits; ++e) {
                switch (random() % 4) {
                    case 0:  // any byte, the header's count and version among them
                        input[random() % input.size()] = static_cast<uint8_t>(random());
                        break;
                    case 1:
                        // Small values go into bytes 8 to 15, where the count begins, so announced
                        // counts often stay near the seed's three records instead of far above the
                        // cap.
                        input[8 + random() % 8] = static_cast<uint8_t>(random() % 8);
                        break;
                    case 2:
                        input.resize(random() % (input.size() + 1));
                        // An emptied input gets one byte back so later edits never compute
                        // random() % 0.
                        if (input.empty()) input.push_back(0);
                        break;
                    default:
                        // Appends up to 1999 copies of one random byte.
                        input.insert(input.end(), random() % 2000, static_cast<uint8_t>(random()));
                        break;
                }
            }
        }
        CheckInvariants(input);
        // An ASSERT inside CheckInvariants only leaves that helper, so the loop must stop here
        // itself, naming the input number that reproduces with the seed.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "input " << n;
            return;
        }
        // Parses again to count how many inputs reached the record reader as valid indexes.
        valid += ParseBackupIndex(input).result == IndexParseResult::kValid;
    }
    std::printf("[ fuzz ] %d inputs, %d parsed as valid indexes\n", kInputs, valid);
    EXPECT_GT(valid, 0) << "the mutations never reach the record reader";
}

}  // namespace
}  // namespace nqx::client
