// The link log and its command decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/link_log.h"
#include "link/token_link.h"
#include "scripted_port.h"
#include "temp_folder.h"

namespace {

using nqx::link::DescribeCommand;
using nqx::link::FormatHexDump;
using Bytes = std::vector<uint8_t>;

// The command's path is joined with slashes and ends in CRLF. An unknown CLA, INS, P2 or MTYPE is
// named with its hex value, and an unknown MTYPE leaves the first part empty.
TEST(CommandDecoder, NamesCommandsFromTheTable) {
    struct Case {
        uint8_t mtype, cla, ins, p2;
        std::string line;
    } cases[] = {
        {5, 0x80, 0x18, 0, "应用内指令/国密指令/校验 PIN\r\n"},
        {5, 0x84, 0x16, 0, "应用内指令/未知CLA(0x84)功能\r\n"},
        {5, 0x80, 0x7F, 0, "应用内指令/国密指令/未知INS(0x7F)功能\r\n"},
        {2, 0x01, 0x01, 1, "安全通道指令/读取设备公钥/RSA 1024\r\n"},
        {2, 0x01, 0x01, 9, "安全通道指令/读取设备公钥/未知P2(0x09)公钥类型\r\n"},
        {1, 0x01, 0x02, 7, "工厂接口指令/生成设备公私钥/未知P2(0x07)公私钥类型\r\n"},
        {4, 0x01, 0x01, 0, "/未知MTYPE(0x04)功能\r\n"},
        {3, 0x02, 0x07, 0, "设备操作指令/应用管理/读出所有应用\r\n"},
        {6, 0x04, 0x11, 0, "通用指令/密条指令/读密条内容\r\n"},
        {6, 0x05, 0x11, 0, "通用指令/未知CLA(0x05)功能\r\n"},
        {3, 0x01, 0x4B, 0, "设备操作指令/基础功能/开机口令登录\r\n"},
        {6, 0x03, 0x41, 0, "通用指令/口令项指令/口令项数据解密\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeCommand(c.mtype, c.cla, c.ins, 0, c.p2), c.line);
}

// Each byte is printed as uppercase hex followed by a space. A CRLF follows every 16 bytes and the
// end, so empty input gives a lone CRLF. A full dump of 2000 bytes would need over 6000
// characters, yet the output stays within 2048.
TEST(CommandDecoder, HexDumpBreaksLinesAfterSixteenBytes) {
    EXPECT_EQ(FormatHexDump({}), "\r\n");
    Bytes bytes(17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(FormatHexDump(bytes), "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r\nB0 \r\n");
    EXPECT_LE(FormatHexDump(Bytes(2000, 1)).size(), 2048u);
}

class LinkLogTest : public ::testing::Test {
protected:
    // Each test logs into its own temporary folder. TearDown turns logging off and clears the path
    // so that later tests write nothing there.
    void SetUp() override {
        path = (folder / "link.log").string();
        nqx::link::SetLinkLogPathForTesting(path);
        link.OpenDevice("scripted", &device);
    }
    void TearDown() override {
        nqx::link::SetLinkLogEnabled(false);
        nqx::link::SetLinkLogPathForTesting({});
    }
    std::string Read() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    nqx::test::TempFolder folder;
    std::string path;
    std::shared_ptr<nqx::test::ScriptedPort> port = std::make_shared<nqx::test::ScriptedPort>();
    nqx::link::TokenLink link{port};
    nqx::link::DeviceHandle device = nullptr;
};

// With logging left at its default, an exchange creates no file.
TEST_F(LinkLogTest, OffByDefaultWritesNothing) {
    port->script->answers.push_back(nqx::test::ClearAnswer(0x28, 0x9000, {0x60, 0x00, 0x90, 0x00}));
    nqx::link::ApduReply reply;
    link.ExchangeApdu(device, Bytes{0x80, 0x18, 0, 1, 2, 0, 0, 0, 0x55, 0x66}, &reply);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A sent frame is logged as a W: line, the command's name and only the 14-byte frame header, so
// the data bytes 55 66 never appear. An answer is logged as an R: line with the answer header. A
// failed exchange is logged with its time in ms and a failure line.
TEST_F(LinkLogTest, RecordsHeadersOnlyAndFailures) {
    nqx::link::SetLinkLogEnabled(true);
    port->script->answers.push_back(nqx::test::ClearAnswer(0x28, 0x9000, {0x60, 0x00, 0x90, 0x00}));
    nqx::link::ApduReply reply;
    // GM_VERIFY_PIN with two data bytes that must not reach the file.
    link.ExchangeApdu(device, Bytes{0x80, 0x18, 0, 1, 2, 0, 0, 0, 0x55, 0x66}, &reply);
    port->script->answers.push_back({});  // no answer
    link.ExchangeApdu(device, Bytes{0x80, 0x04, 0, 0, 0, 0, 0, 0}, &reply);
    const std::string log = Read();
    EXPECT_NE(log.find("W:============================================= "), std::string::npos);
    EXPECT_NE(log.find("应用内指令/国密指令/校验 PIN\r\n28 00 00 0C 00 0A 80 18 00 01 00 02 00 00 \r\n"),
              std::string::npos);
    EXPECT_NE(log.find("R:============================================= "), std::string::npos);
    EXPECT_NE(log.find("28 00 00 00 90 00 00 04 \r\n\r\n"), std::string::npos);
    EXPECT_EQ(log.find("55 66"), std::string::npos);
    EXPECT_NE(log.find(" ms\r\n通讯失败\r\n\r\n"), std::string::npos);
}

}  // namespace
