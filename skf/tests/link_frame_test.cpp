// Frames, their protection and the frame exchange against scripted answers.
#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "link/token_link.h"
#include "openssl_reference.h"
#include "scripted_port.h"

namespace {

using nqx::link::LinkResult;
using nqx::link::TokenLink;
using nqx::test::Bytes;
using nqx::test::ClearAnswer;
using nqx::test::ScriptedPort;

// A fixed SM4 key, with a fixed IV for the MAC check; both are fed to OpenSSL as an independent
// reference.
const nqx::link::Key16 kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const nqx::link::Key16 kIv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Decrypts with OpenSSL's SM4-ECB under kKey, so the padding SealPayload wrote can be inspected
// byte by byte.
Bytes DecryptEcb(const Bytes& in) {
    return nqx::test::OpenSslSm4(EVP_sm4_ecb(), false, kKey.data(), nullptr, in);
}

// Pads with 16 − length % 16 bytes, each equal to that count, always at least one. So 6 → ten 0x0A
// bytes (16 total), 16 → a whole block of 0x10 (32), 0 → sixteen 0x10 (16), and 15 → a single
// 0x01.
TEST(FrameCodec, PadsSixBytesWithTenAndWholeBlocksWithSixteen) {
    struct Case {
        size_t length;
        size_t padded;
        uint8_t padByte;
    } cases[] = {{6, 16, 0x0A}, {16, 32, 0x10}, {0, 16, 0x10}, {15, 16, 0x01}};
    for (const Case& c : cases) {
        const Bytes payload(c.length, 0x33);
        const Bytes sealed = nqx::link::SealPayload(kKey, payload);
        ASSERT_EQ(sealed.size(), c.padded) << c.length;
        const Bytes plain = DecryptEcb(sealed);
        for (size_t i = c.length; i < c.padded; ++i) EXPECT_EQ(plain[i], c.padByte) << c.length;
        Bytes opened;
        // OpenPayload is given the original length to cut the padding off.
        ASSERT_TRUE(nqx::link::OpenPayload(kKey, sealed, c.length, &opened));
        EXPECT_EQ(opened, payload);
    }
}

// Each builder's block decodes back to its op and length. The refused blocks are an empty one, an
// 8-byte block starting 0xE2 (the write block seen below is 12 bytes), a 5-byte block starting
// 0x12 and a 6-byte block starting 0x28.
TEST(FrameCodec, CommandBlocksReadBackAsBuiltAndShortOrUnknownBlocksAreRefused) {
    using nqx::link::CdbOp;
    using nqx::link::DecodeCdb;
    using nqx::link::DecodedCdb;
    DecodedCdb d{};
    const auto write = nqx::link::WriteFrameCdb(0x0123);
    ASSERT_TRUE(DecodeCdb(write, &d));
    EXPECT_EQ(d.op, CdbOp::WriteFrame);
    EXPECT_EQ(d.length, 0x0123);
    const auto inquiry = nqx::link::InquiryCdb(0xC0);
    ASSERT_TRUE(DecodeCdb(inquiry, &d));
    EXPECT_EQ(d.op, CdbOp::Inquiry);
    EXPECT_EQ(d.length, 0xC0);
    const auto read = nqx::link::ReadAnswerCdb();
    ASSERT_TRUE(DecodeCdb(read, &d));
    EXPECT_EQ(d.op, CdbOp::ReadAnswer);

    const Bytes refused[] = {
        {}, {0xE2, 0, 0, 0, 0, 0, 0, 0x01}, {0x12, 0, 0, 0, 0x40}, {0x28, 0, 0, 0, 0, 0}};
    for (const Bytes& cdb : refused) EXPECT_FALSE(DecodeCdb(cdb, &d)) << cdb.size();
}

// The MAC zero-pads the frame to a multiple of 16 and runs SM4-CBC with the IV over it. It is the
// first four bytes of the last block, read big-endian. Here the 28-byte frame becomes 32 bytes, so
// the last block starts at 16.
TEST(FrameCodec, MacIsTheLastCbcBlockOverZeroPaddedBytes) {
    const Bytes frame = {0x15, 0x01, 0x00, 0x00, 0x00, 0x06, 1,  2,  3,  4,  5, 6, 7, 8,
                         9,    10,   11,   12,   13,   14,   15, 16, 17, 18, 0, 0, 0, 7};
    Bytes padded = frame;
    padded.resize(32, 0);
    const Bytes cbc = nqx::test::OpenSslSm4(EVP_sm4_cbc(), true, kKey.data(), kIv.data(), padded);
    const uint32_t expected =
        uint32_t(cbc[16]) << 24 | uint32_t(cbc[17]) << 16 | uint32_t(cbc[18]) << 8 | cbc[19];
    EXPECT_EQ(nqx::link::ComputeFrameMac(kKey, frame, kIv), expected);
}

// The fragment is the 4-byte head, a big-endian length of data + 8 (the bytes from offset 6 to the
// end), the 0x5A mark and the control byte, then a big-endian data + 2, then the data, a
// big-endian CRC and two more bytes. For 9 data bytes that is 23 bytes, with 17 in the first
// length.
TEST(FrameCodec, FragmentCarriesLengthsCrcAndChecksAndParsesBack) {
    const Bytes head = {0x30, 0x01, 0x00, 0xF0};
    const Bytes data = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Bytes fragment = nqx::link::BuildFragment(std::span<const uint8_t, 4>(head.data(), 4), 0x25, data);
    ASSERT_EQ(fragment.size(), 14 + data.size());
    EXPECT_EQ(fragment[4] << 8 | fragment[5], int(data.size() + 8));
    EXPECT_EQ(fragment[6], 0x5A);
    EXPECT_EQ(fragment[7], 0x25);
    EXPECT_EQ(fragment[8] << 8 | fragment[9], int(data.size() + 2));
    // CRC-16/MODBUS of "123456789" is 0x4B37.
    EXPECT_EQ(fragment[10 + data.size()] << 8 | fragment[11 + data.size()], 0x4B37);
    nqx::link::FragmentView view;
    // The parser is given the fragment without its 4-byte head.
    ASSERT_TRUE(nqx::link::ParseFragment(std::span(fragment).subspan(4), &view));
    EXPECT_EQ(view.control, 0x25);
    EXPECT_EQ(Bytes(view.data.begin(), view.data.end()), data);
    Bytes damaged = fragment;
    // Byte 12 lies inside the data (which starts at 10), so flipping one bit breaks the CRC and
    // the parse is refused.
    damaged[12] ^= 1;
    EXPECT_FALSE(nqx::link::ParseFragment(std::span(damaged).subspan(4), &view));
}

// A link over a scripted device opened without a channel (slot 0, clear frames).
class ScriptedLink : public ::testing::Test {
protected:
    // Every test starts from an opened scripted device; a failed open ends the test here.
    void SetUp() override {
        ASSERT_EQ(link.OpenDevice("scripted", &device), LinkResult::kOk);
        ASSERT_NE(device, nullptr);
    }
    // Queues one scripted answer. The default first byte 0x28 is the one APDU frames carry on slot
    // 0; general commands use 0x30.
    void Answer(uint16_t linkStatus, const Bytes& payload, uint8_t byte0 = 0x28) {
        port->script->answers.push_back(ClearAnswer(byte0, linkStatus, payload));
    }
    std::vector<Bytes> Frames() const { return port->script->Frames(); }

    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
    TokenLink link{port};
    nqx::link::DeviceHandle device = nullptr;
};

// The 12-byte frame grows by a 4-byte counter (0) and a 4-byte MAC (0) to 20 bytes, then pads to
// 32. The write block carries that 0x20 at byte 8.
TEST_F(ScriptedLink, FirstFrameCarriesCounterZeroAndShortFramesTravelAsThirtyTwoBytes) {
    Answer(0x9000, {});
    const Bytes frame = {0x10, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00};
    Bytes answer;
    ASSERT_EQ(link.ExchangeFrame(device, frame, &answer), LinkResult::kOk);
    const auto& call = port->script->calls[0];
    EXPECT_EQ(call.cdb, Bytes({0xE2, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0, 0, 0}));
    Bytes expected = frame;
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // counter 0, MAC 0
    expected.resize(32, 0);
    EXPECT_EQ(call.data, expected);
    // The second device call is the read-answer block starting 0xE1.
    EXPECT_EQ(port->script->calls[1].cdb, Bytes({0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The scripted answer loses its counter and MAC, leaving the 8-byte header.
    EXPECT_EQ(answer.size(), 8u);  // header only: counter and MAC dropped
}

// A 16-byte answer, the clear minimum, is accepted. One byte less gives kNoAnswer and leaves the
// answer empty.
TEST_F(ScriptedLink, AcceptsSixteenByteAnswerAndRejectsFifteen) {
    Answer(0x9000, {});
    Bytes answer;
    const Bytes frame = {0x10, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(link.ExchangeFrame(device, frame, &answer), LinkResult::kOk);
    Bytes fifteen = ClearAnswer(0x10, 0x9000, {});
    fifteen.pop_back();
    port->script->answers.push_back(fifteen);
    EXPECT_EQ(link.ExchangeFrame(device, frame, &answer), LinkResult::kNoAnswer);
    EXPECT_TRUE(answer.empty());
}

// An empty scripted answer stands for a failed read.
TEST_F(ScriptedLink, FailedReadGivesNoAnswer) {
    port->script->answers.push_back({});
    Bytes answer;
    EXPECT_EQ(link.TransmitFrame(device, Bytes{0x80, 0x04, 0, 0, 0, 0, 0x01, 0x1E}, &answer),
              LinkResult::kNoAnswer);
}

// The payload is handed up behind its 2-byte big-endian length, 00 02, whatever the link status.
TEST_F(ScriptedLink, LinkStatusOtherThan9000IsHandedUpUnchanged) {
    Answer(0x6A80, {0x6A, 0x80});
    Bytes answer;
    ASSERT_EQ(link.TransmitFrame(device, Bytes{0x80, 0x04, 0, 0, 0, 0, 0, 0}, &answer), LinkResult::kOk);
    EXPECT_EQ(answer, Bytes({0x00, 0x02, 0x6A, 0x80}));
}

// Each continuation piece is 0x61, a length, that many bytes, and then 61 00 to ask for more; the
// last piece ends with the status word. The data joins to 60 07 a b c d e f g 90 00, 11 bytes,
// behind 00 0B. Every follow-up is sent as GET_RESPONSE.
TEST_F(ScriptedLink, ReassemblesThreeContinuationPiecesAndTheLast) {
    Answer(0x9000, {0x61, 0x02, 0x60, 0x07, 0x61, 0x00});
    Answer(0x9000, {0x61, 0x02, 'a', 'b', 0x61, 0x00});
    Answer(0x9000, {0x61, 0x02, 'c', 'd', 0x61, 0x00});
    Answer(0x9000, {0x61, 0x03, 'e', 'f', 'g', 0x90, 0x00});
    const Bytes apdu = {0x80, 0x38, 0, 0, 0, 0, 0, 7};
    Bytes answer;
    ASSERT_EQ(link.TransmitFrame(device, apdu, &answer), LinkResult::kOk);
    EXPECT_EQ(answer, Bytes({0x00, 0x0B, 0x60, 0x07, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x90, 0x00}));
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][7], 0x38);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(frames[i][7], 0xC0) << i;  // GET_RESPONSE, the rest unchanged
        EXPECT_EQ(frames[i][6], 0x80);
        // With an 8-byte payload the big-endian counter fills bytes 14 to 17, so byte 17 is its
        // low byte: 1, 2 and 3 for the follow-ups.
        EXPECT_EQ(frames[i][17], uint8_t(i)) << "counter advances";
    }

    // Two pieces join to 60 02 h i 00 2E. ExchangeApdu then splits this into the data "hi" and the
    // status word 0x002E.
    Answer(0x9000, {0x61, 0x01, 0x60, 0x61, 0x00});
    Answer(0x9000, {0x61, 0x03, 0x02, 'h', 'i', 0x00, 0x2E});
    nqx::link::ApduReply reply;
    EXPECT_EQ(link.ExchangeApdu(device, apdu, &reply), LinkResult::kOk);
    EXPECT_EQ(reply.sw, 0x002E);
    EXPECT_EQ(reply.data, Bytes({'h', 'i'}));
}

TEST_F(ScriptedLink, MalformedOrEndlessContinuationFailsCleanly) {
    // This piece claims 5 bytes, but only 2 come before 61 00.
    Answer(0x9000, {0x61, 0x05, 0x01, 0x02, 0x61, 0x00});
    Bytes answer;
    const Bytes apdu = {0x80, 0x38, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(link.TransmitFrame(device, apdu, &answer), LinkResult::kBadContinuation);
    // A 61 00 answer that does not begin with 0x61.
    Answer(0x9000, {0x60, 0x00, 0x61, 0x00});
    EXPECT_EQ(link.TransmitFrame(device, apdu, &answer), LinkResult::kBadContinuation);
    // After continuations the last answer must be a piece too.
    Answer(0x9000, {0x61, 0x01, 0x60, 0x61, 0x00});
    Answer(0x9000, {0x60, 0x00, 0x90, 0x00});
    EXPECT_EQ(link.TransmitFrame(device, apdu, &answer), LinkResult::kBadContinuation);
    // One hundred endless pieces are queued. The link stops long before using them up: fewer than
    // 74 frames in all, counting those of the cases above.
    for (int i = 0; i < 100; ++i) Answer(0x9000, {0x61, 0x01, 0x00, 0x61, 0x00});
    EXPECT_EQ(link.TransmitFrame(device, apdu, &answer), LinkResult::kBadContinuation);
    EXPECT_LT(Frames().size(), 4u + 70u) << "gathering is bounded";
}

// A 6-byte header plus 1023 data bytes goes as a fragment of 1022 bytes and then one of 1. Each
// length field is its data + 8, and the control byte is (2 << 4) | sequence, with sequences 4 and
// 5.
TEST_F(ScriptedLink, FragmentedFrameOf1023BytesGoesAsTwoPieces) {
    Answer(0x9000, {});
    Answer(0x9000, {0x60, 0x00, 0x90, 0x00}, 0x30);
    Bytes frame = {0x30, 0x00, 0x00, 0xF0, 0x03, 0xFF};
    for (int i = 0; i < 1023; ++i) frame.push_back(uint8_t(i));
    Bytes answer;
    ASSERT_EQ(link.ExchangeFrame(device, frame, &answer), LinkResult::kOk);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    // The sequence is 1 when loaded and advances before use.
    EXPECT_EQ(frames[0][7], (2 << 4) | 4);
    EXPECT_EQ(frames[1][7], (2 << 4) | 5);
    EXPECT_EQ(frames[0][4] << 8 | frames[0][5], 1022 + 8);
    EXPECT_EQ(frames[1][4] << 8 | frames[1][5], 1 + 8);
    // The second fragment's data starts with data byte 1022, which is uint8_t(1022) = 0xFE.
    EXPECT_EQ(frames[1][10], uint8_t(1022));
}

// TokenStatus puts the link status in the high 16 bits and the token's status word in the low 16.
// So 9000 with 90 00 gives 0x90009000, 9000 with 61 00 gives 0x90006100, and link status 0x6405
// with payload 00 35 gives 0x64050035.
TEST_F(ScriptedLink, GeneralCommandAnswersGiveDataStatusAndKeyWait) {
    Answer(0x9000, {0x60, 0x02, 'o', 'k', 0x90, 0x00}, 0x30);
    Answer(0x9000, {0x60, 0x00, 0x61, 0x00}, 0x30);
    Answer(0x6405, {0x00, 0x35}, 0x30);
    const Bytes data = {1, 2, 3};
    nqx::link::LinkCommand command{nqx::link::kMtypeGeneral, 0x03, 0x05, 0, 0, data};
    nqx::link::LinkAnswer answer;
    ASSERT_EQ(link.ExchangeCommand(device, command, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x90009000u);
    EXPECT_EQ(answer.data, Bytes({'o', 'k'}));
    // The frame is 30 00 00 00, length 00 09, CLA 03, INS 05, P1 and P2 zero, a big-endian data
    // length 00 03, the data, then a zero counter and MAC, padded to 32.
    EXPECT_EQ(Frames()[0],
              Bytes({0x30, 0x00, 0x00, 0x00, 0x00, 0x09, 0x03, 0x05, 0x00, 0x00, 0x00, 0x03, 1, 2, 3, 0,
                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0}));
    ASSERT_EQ(link.ExchangeCommand(device, command, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x90006100u);
    ASSERT_EQ(link.ExchangeCommand(device, command, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x64050035u);
}

// The APDU answer parser: the answer as delivered against result, status word and data.
TEST_F(ScriptedLink, ApduAnswersGiveResultStatusWordAndData) {
    // The well-formed answers are 60, a length, the data and a status word, or a bare 2-byte
    // status word. A length that does not add up, another mark or a cut answer gives kBadAnswer,
    // with sw 0 and no data.
    struct Case {
        Bytes payload;
        LinkResult result;
        uint16_t sw;
        Bytes data;
    } cases[] = {
        {{0x60, 0x00, 0x90, 0x00}, LinkResult::kOk, 0x9000, {}},
        {{0x6A, 0x82}, LinkResult::kOk, 0x6A82, {}},
        {{0x00, 0x24}, LinkResult::kOk, 0x0024, {}},
        {{0x60, 0x02, 0xAB, 0xCD, 0x00, 0x2E}, LinkResult::kOk, 0x002E, {0xAB, 0xCD}},
        {{0x60, 0x03, 0xAB, 0xCD, 0x90, 0x00}, LinkResult::kBadAnswer, 0, {}},  // length does not add up
        {{0x5F, 0x00, 0x90, 0x00}, LinkResult::kBadAnswer, 0, {}},
        {{0x60}, LinkResult::kBadAnswer, 0, {}},
    };
    for (const Case& c : cases) {
        Answer(0x9000, c.payload);
        nqx::link::ApduReply reply;
        EXPECT_EQ(link.ExchangeApdu(device, Bytes{0x80, 0x04, 0, 0, 0, 0, 0, 0}, &reply), c.result);
        EXPECT_EQ(reply.sw, c.sw);
        EXPECT_EQ(reply.data, c.data);
    }
}

TEST_F(ScriptedLink, TwoByteLengthCarries256Bytes) {
    // The two bytes 81 00 after the 0x60 mark give 256 data bytes, followed by 90 00.
    Bytes payload = {0x60, 0x81, 0x00};
    payload.resize(3 + 256, 0x5C);
    payload.insert(payload.end(), {0x90, 0x00});
    Answer(0x9000, payload);
    nqx::link::ApduReply reply;
    EXPECT_EQ(link.ExchangeApdu(device, Bytes{0x80, 0x50, 0, 0, 0, 0, 0, 1}, &reply), LinkResult::kOk);
    ASSERT_EQ(reply.data.size(), 256u);
    EXPECT_EQ(reply.data[255], 0x5C);
}

TEST_F(ScriptedLink, ApduLengthRulesAndWireOrder) {
    nqx::link::ApduReply reply;
    // An APDU under 8 bytes is kBadRequest and one of 2147 bytes is kBadLength; neither sends a
    // frame.
    EXPECT_EQ(link.ExchangeApdu(device, Bytes(7, 0), &reply), LinkResult::kBadRequest);
    EXPECT_EQ(link.ExchangeApdu(device, Bytes(2147, 0), &reply), LinkResult::kBadLength);
    EXPECT_TRUE(Frames().empty());
    // Lc and Le go big-endian on the wire.
    Answer(0x9000, {0x60, 0x00, 0x90, 0x00});
    // The caller's Lc is 02 00 (little-endian 2) and Le is 10 01 (0x0110). On the wire they become
    // 00 02 and 01 10, behind the header 28 00 00 0C and the frame length 00 0A (8 + 2).
    EXPECT_EQ(link.ExchangeApdu(device, Bytes{0x80, 0x02, 0, 0, 0x02, 0x00, 0x10, 0x01, 'h', 'i'}, &reply),
              LinkResult::kOk);
    const Bytes sent = Frames().back();
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 16), Bytes({0x28, 0x00, 0x00, 0x0C, 0x00, 0x0A, 0x80, 0x02,
                                                             0, 0, 0x00, 0x02, 0x01, 0x10, 'h', 'i'}));
}

// A handle this link never gave out is refused with kUnknownDevice by the exchange, APDU and close
// calls alike.
TEST(TokenLinkHandles, UnknownHandlesAreRefused) {
    TokenLink link(std::make_shared<ScriptedPort>());
    auto* bogus = reinterpret_cast<nqx::link::DeviceHandle>(uintptr_t(0x1234));
    Bytes answer;
    EXPECT_EQ(link.ExchangeFrame(bogus, Bytes{0x10, 0, 0, 0, 0, 0}, &answer), LinkResult::kUnknownDevice);
    nqx::link::ApduReply reply;
    EXPECT_EQ(link.ExchangeApdu(bogus, Bytes{0x80, 0x04, 0, 0, 0, 0, 0, 0}, &reply),
              LinkResult::kUnknownDevice);
    EXPECT_EQ(link.CloseSecureChannel(bogus), LinkResult::kUnknownDevice);
}

}  // namespace
