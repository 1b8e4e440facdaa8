// The log's hex dump and text rules, and the DER header reader used for certificates.
#include <gtest/gtest.h>

#include <vector>

#include "csp_log.h"
#include "der_length.h"

namespace nqx::csp {
namespace {

TEST(CspHexDump, FormatsGroupsAndStopsAt2048Bytes) {
    EXPECT_EQ(FormatCspHexDump(nullptr, 0), "\r\n");
    const uint8_t three[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(FormatCspHexDump(three, 3), "00 AB FF \r\n");
    std::vector<uint8_t> data(5000, 0x11);
    const std::string dump = FormatCspHexDump(data.data(), data.size());
    size_t bytes = 0;
    for (size_t i = 0; i + 2 < dump.size(); ++i)
        if (dump.compare(i, 3, "11 ") == 0) ++bytes;
    EXPECT_EQ(bytes, 2048u);
    // Byte 16 is set off by two spaces, byte 32 starts a new line.
    const std::string start = dump.substr(0, 16 * 3 + 2 + 16 * 3 + 2);
    EXPECT_EQ(start.substr(16 * 3, 2), "  ");
    EXPECT_EQ(start.substr(16 * 3 + 2 + 16 * 3, 2), "\r\n");
}

TEST(CspLogText, WideDescriptionsAreSafe) {
    EXPECT_EQ(LoggableWide(nullptr), "(null)");
    EXPECT_EQ(LoggableWide(L"签名"), "\xE7\xAD\xBE\xE5\x90\x8D");
    EXPECT_EQ(LoggableWide(std::wstring(1000, L'a').c_str()).size(), 256u);
}

TEST(DerLength, ReadsOnlyDefiniteSequencesWithinTheLimit) {
    struct Case {
        std::vector<uint8_t> header;
        bool ok;
        size_t total;
    };
    const Case cases[] = {
        {{0x30, 0x82, 0x03, 0xE4}, true, 1000},
        {{0x30, 0x05}, true, 7},
        {{0x30, 0x81, 0x90}, true, 0x93},
        {{0x30, 0x80}, false, 0},  // indefinite
        {{0x31, 0x05}, false, 0},
        {{0x30, 0x84, 0, 0, 0, 1}, false, 0},  // too many length bytes
        {{0x30, 0x81, 0x05}, false, 0},
        {{0x30, 0x82, 0x00, 0x90}, false, 0},        // not the shortest form
        {{0x30, 0x83, 0x01, 0x00, 0x00}, false, 0},  // over the limit
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> der = c.header;
        der.resize(8, 0);
        size_t total = 0;
        EXPECT_EQ(DerTotalLength(der.data(), 64 * 1024, &total), c.ok) << testing::PrintToString(c.header);
        if (c.ok) {
            EXPECT_EQ(total, c.total);
        }
    }
}

}  // namespace
}  // namespace nqx::csp
