// The link against the virtual token, in this process and over the loopback link to a token
// server: the channel, protected exchanges, exact bytes, faults, unplugging, two tokens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include "inproc_port.h"
#include "link/command_codec.h"
#include "link/frame_codec.h"
#include "link/link_settings.h"
#include "link/loopback_port.h"
#include "link/token_link.h"
#include "loopback_server.h"
#include "openssl_reference.h"

namespace {

using namespace std::chrono_literals;
using nqx::link::ApduReply;
using nqx::link::DeviceHandle;
using nqx::link::LinkResult;
using nqx::link::TokenLink;
using nqx::test::Bytes;
using nqx::vtoken::Fault;
using nqx::vtoken::FaultKind;
using nqx::vtoken::VirtualToken;

// Every TokenLinkTest runs twice: on the in-process port directly, and through a loopback server
// on 127.0.0.1.
enum class Backend { kInproc, kLoopback };

// The OpenSSL SM4-ECB reference, used to rebuild a sealed payload independently.
Bytes EncryptEcb(const uint8_t key[16], const Bytes& in) {
    return nqx::test::OpenSslSm4(EVP_sm4_ecb(), true, key, nullptr, in);
}

// Uses the same MAC rule as the frame codec: zero-pad to a multiple of 16, SM4-CBC with the link
// settings' MAC IV, and the first four bytes of the last block read big-endian. The 26-byte close
// frame below pads to 32, so its last block starts at 16.
uint32_t ReferenceMac(const uint8_t key[16], Bytes bytes) {
    bytes.resize((bytes.size() + 15) / 16 * 16, 0);
    const auto& iv = nqx::link::CurrentLinkSettings().frameMacIv;
    const Bytes cbc = nqx::test::OpenSslSm4(EVP_sm4_cbc(), true, key, iv.data(), bytes);
    const size_t last = cbc.size() - 16;
    return uint32_t(cbc[last]) << 24 | uint32_t(cbc[last + 1]) << 16 | uint32_t(cbc[last + 2]) << 8 |
           cbc[last + 3];
}

class TokenLinkTest : public ::testing::TestWithParam<Backend> {
protected:
    // Two tokens with seeds 11 and 22 each keep up to 64 received frames. The loopback server
    // starts on port 0, and the client connects to whatever port the server reports.
    void SetUp() override {
        tokens = std::make_shared<nqx::vtoken::InprocPort>();
        for (uint64_t seed : {11u, 22u}) {
            nqx::vtoken::VirtualTokenOptions options;
            options.seed = seed;
            auto token = std::make_shared<VirtualToken>(options);
            token->RecordReceivedFrames(64);
            tokens->AddToken(token);
        }
        if (GetParam() == Backend::kInproc) {
            port = tokens;
        } else {
            server = std::make_unique<nqx::vtoken::LoopbackServer>(tokens);
            ASSERT_TRUE(server->Start(0));
            port = nqx::link::MakeLoopbackScsiPort("127.0.0.1:" + std::to_string(server->port()));
            ASSERT_NE(port, nullptr);
        }
        link = std::make_unique<TokenLink>(port);
    }
    // The link and port go first, and only then does the server stop.
    void TearDown() override {
        link.reset();
        port.reset();
        if (server) server->Stop();
    }
    VirtualToken& Token(int i = 0) { return *tokens->Token(i); }
    std::string Path(int i = 0) { return nqx::vtoken::InprocPort::PathOf(i); }
    // Returns a null handle when the channel does not open. EXPECT records the failure without
    // ending the test.
    DeviceHandle Connect(int i = 0) {
        DeviceHandle device = nullptr;
        EXPECT_EQ(link->OpenSecureChannel(Path(i), &device), LinkResult::kOk);
        return device;
    }
    // GM_GET_DEV_INFO: kOk with the token's answer in *reply.
    LinkResult GetDevInfo(DeviceHandle device, ApduReply* reply) {
        // Le is 1E 01, which read little-endian is 0x011E = 286, the size of the device
        // information Label checks.
        const Bytes apdu = {0x80, 0x04, 0, 0, 0, 0, 0x1E, 0x01};
        return link->ExchangeApdu(device, apdu, reply);
    }
    // The device information's label, or "" when the exchange failed or the token refused.
    std::string Label(DeviceHandle device) {
        ApduReply reply;
        if (GetDevInfo(device, &reply) != LinkResult::kOk || reply.sw != 0x9000 || reply.data.size() != 286)
            return "";
        // The label is read as a NUL-terminated string at offset 130 of the device information.
        return std::string(reinterpret_cast<const char*>(reply.data.data() + 130));
    }

    std::shared_ptr<nqx::vtoken::InprocPort> tokens;
    std::unique_ptr<nqx::vtoken::LoopbackServer> server;
    std::shared_ptr<nqx::link::ScsiPort> port;
    std::unique_ptr<TokenLink> link;
};

TEST_P(TokenLinkTest, EnumeratesTokensByTheirInquiry) {
    // Both tokens are listed in order; once token 1 is unplugged only token 0 remains.
    EXPECT_EQ(link->EnumerateTokens(), std::vector<std::string>({Path(0), Path(1)}));
    Token(1).Unplug();
    EXPECT_EQ(link->EnumerateTokens(), std::vector<std::string>({Path(0)}));
}

TEST_P(TokenLinkTest, ConnectsExchangesProtectedAndDisconnects) {
    // ForceNextSlot makes the next channel take slot 5, and SlotOf reports that slot.
    Token().ForceNextSlot(5);
    DeviceHandle device = Connect();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(link->SlotOf(device), 5);

    EXPECT_EQ(Label(device), "Norqal");

    const Bytes label = {'W', 'o', 'r', 'k'};
    Bytes apdu = {0x80, 0x02, 0, 0, 4, 0, 0, 0};
    apdu.insert(apdu.end(), label.begin(), label.end());
    ApduReply reply;
    ASSERT_EQ(link->ExchangeApdu(device, apdu, &reply), LinkResult::kOk);
    EXPECT_EQ(reply.sw, 0x9000);
    EXPECT_EQ(Label(device), "Work");

    // Frames after the connection stay protected.
    const auto frames = Token().ReceivedFrames();
    // Frames 0 to 2 set up the channel, and frame 3 is the first APDU. Its byte 0 is 0x28 plus the
    // slot (0x2D for slot 5, 0x2B for slot 3 below). Its byte 1 is 0x01, where the clear frames
    // carry 0x00.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[3][0], 0x2D);
    EXPECT_EQ(frames[3][1], 0x01);

    uint8_t key[16];
    ASSERT_TRUE(Token().SessionKeyOfSlot(5, key));
    // The next counter is taken before the close so that the close frame can be rebuilt. The
    // frames are cleared so that only the close frame remains.
    const uint32_t counter = link->NextFrameCounter();
    Token().ClearReceivedFrames();
    EXPECT_EQ(link->CloseSecureChannel(device), LinkResult::kOk);
    EXPECT_FALSE(link->IsOpen(device));

    // The close: 15 01 00 00 00 06, 01 05 00 00 00 00 with ten pad bytes 0x0A, counter, MAC.
    Bytes expected = {0x15, 0x01, 0x00, 0x00, 0x00, 0x06};
    const Bytes sealed =
        EncryptEcb(key, {0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});
    expected.insert(expected.end(), sealed.begin(), sealed.end());
    expected.insert(expected.end(), {uint8_t(counter >> 24), uint8_t(counter >> 16), uint8_t(counter >> 8),
                                     uint8_t(counter)});
    const uint32_t mac = ReferenceMac(key, expected);
    // A protected frame's MAC is not the zero of the clear frames.
    EXPECT_NE(mac, 0u);
    expected.insert(expected.end(),
                    {uint8_t(mac >> 24), uint8_t(mac >> 16), uint8_t(mac >> 8), uint8_t(mac)});
    expected.resize(32, 0);  // 30 bytes travel as 32
    const auto closed = Token().ReceivedFrames();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], expected);
    // After the close the token holds no key for slot 5.
    EXPECT_FALSE(Token().SessionKeyOfSlot(5, key));
}

TEST_P(TokenLinkTest, ChannelFramesHaveTheirExactBytes) {
    Token().ForceNextSlot(3);
    DeviceHandle device = Connect();
    ASSERT_NE(device, nullptr);
    const auto frames = Token().ReceivedFrames();
    ASSERT_EQ(frames.size(), 3u);
    // The first frame is 20 bytes: a 6-byte header, a 6-byte payload, a big-endian counter at
    // bytes 12 to 15, then a zero MAC. The second frame's counter is 1, at byte 15.
    Bytes pubkey = {0x10, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x00, 0x01,
                    0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0};
    pubkey.resize(32, 0);
    EXPECT_EQ(frames[0], pubkey);
    Bytes request = {0x10, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00,
                     0x00, 0x00, 0,    0,    0,    1,    0,    0,    0,    0};
    request.resize(32, 0);
    EXPECT_EQ(frames[1], request);
    const Bytes& key = frames[2];
    // The key frame is 6 + 155 + 8 = 169 bytes, and its header length 0x9B is 155.
    ASSERT_EQ(key.size(), 6u + 155u + 8u);
    EXPECT_EQ(Bytes(key.begin(), key.begin() + 15), Bytes({0x13, 0x00, 0x00, 0x00, 0x00, 0x9B, 0x01, 0x03,
                                                           0x00, 0x01, 0x00, 0x95, 0x3F, 0x80, 0x80}));
    EXPECT_EQ(key[6 + 6 + 131], 0x40);
    EXPECT_EQ(key[6 + 6 + 132], 0x10);
    // The last four bytes are a zero MAC.
    EXPECT_EQ(Bytes(key.end() - 4, key.end()), Bytes(4, 0)) << "sent in the clear, MAC 0";
    link->CloseSecureChannel(device);
}

TEST_P(TokenLinkTest, TwoConnectionsGetDifferentSessionKeys) {
    // Slots 2 and 4 on one token each get their own session key.
    Token().ForceNextSlot(2);
    DeviceHandle a = Connect();
    Token().ForceNextSlot(4);
    DeviceHandle b = Connect();
    uint8_t ka[16], kb[16];
    ASSERT_TRUE(Token().SessionKeyOfSlot(2, ka));
    ASSERT_TRUE(Token().SessionKeyOfSlot(4, kb));
    EXPECT_NE(std::memcmp(ka, kb, 16), 0);
    link->CloseSecureChannel(a);
    link->CloseSecureChannel(b);
}

TEST_P(TokenLinkTest, TwoTokensAtOnceEvenOnTheSameSlotNumber) {
    Token(0).ForceNextSlot(3);
    Token(1).ForceNextSlot(3);
    DeviceHandle a = Connect(0);
    DeviceHandle b = Connect(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ApduReply ia, ib;
    ASSERT_EQ(GetDevInfo(a, &ia), LinkResult::kOk);
    ASSERT_EQ(GetDevInfo(b, &ib), LinkResult::kOk);
    ASSERT_EQ(ia.data.size(), 286u);
    ASSERT_EQ(ib.data.size(), 286u);
    // The 32 bytes at offset 162 of the device information must differ between the two tokens.
    EXPECT_NE(std::memcmp(ia.data.data() + 162, ib.data.data() + 162, 32), 0) << "different serial numbers";
    // Both channels stay up: the first token still gets protected frames on its slot.
    const auto frames = Token(0).ReceivedFrames();
    // After both channels are up, token 0's last frame is still a protected APDU on slot 3: 0x28 +
    // 3 = 0x2B, with byte 1 set to 0x01.
    EXPECT_EQ(frames.back()[0], 0x2B);
    EXPECT_EQ(frames.back()[1], 0x01);
    EXPECT_EQ(link->CloseSecureChannel(a), LinkResult::kOk);
    EXPECT_EQ(link->CloseSecureChannel(b), LinkResult::kOk);
}

TEST_P(TokenLinkTest, LongAnswersComeInPiecesAndAreReassembled) {
    DeviceHandle device = Connect();
    ApduReply random;
    // Le 00 01 read little-endian is 0x0100 = 256 random bytes.
    const Bytes apdu = {0x80, 0x50, 0, 0, 0, 0, 0x00, 0x01};  // Le 256
    ASSERT_EQ(link->ExchangeApdu(device, apdu, &random), LinkResult::kOk);
    EXPECT_EQ(random.sw, 0x9000);
    EXPECT_EQ(random.data.size(), 256u);

    // A registered family whose answer needs three frames.
    Bytes big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    // The family answers with 5000 fixed bytes followed by an echo of the request. The answer
    // therefore covers several frames, and the 3000-byte request goes out in fragments.
    Token().RegisterFamily(nqx::link::kMtypeGeneral, 0x04, [&](const nqx::vtoken::FamilyRequest& r, auto&) {
        nqx::vtoken::FamilyAnswer a;
        a.data = big;
        a.data.insert(a.data.end(), r.data.begin(), r.data.end());
        return a;
    });
    const Bytes request(3000, 0xEE);  // fragmented on the way in
    nqx::link::LinkCommand command{nqx::link::kMtypeGeneral, 0x04, 0x11, 0, 0, request};
    nqx::link::LinkAnswer answer;
    ASSERT_EQ(link->ExchangeCommand(device, command, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x90009000u);
    ASSERT_EQ(answer.data.size(), big.size() + request.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), answer.data.begin()));
    EXPECT_EQ(answer.data.back(), 0xEE);
    link->CloseSecureChannel(device);
}

TEST_P(TokenLinkTest, UnregisteredFamilyGivesALinkStatus) {
    DeviceHandle device = Connect();
    // Nothing is registered for this family, so the link itself succeeds while the link status is
    // not 0x9000.
    nqx::link::LinkCommand command{nqx::link::kMtypeDevice, 0x01, 0x42, 0, 0, {}};
    nqx::link::LinkAnswer answer;
    ASSERT_EQ(link->ExchangeCommand(device, command, &answer), LinkResult::kOk);
    EXPECT_NE(answer.linkStatus, 0x9000);
    link->CloseSecureChannel(device);
}

// Each injected fault spoils only the next exchange, and Label working right after shows that the
// handle recovers. A clear answer on a protected channel counts as kBadMac. The oversized length
// 0x0863 = 2147 gives kNoAnswer. Status-word and link-status faults come back as sw with kOk.
TEST_P(TokenLinkTest, FaultsFailCleanly) {
    DeviceHandle device = Connect();
    struct Case {
        Fault fault;
        LinkResult result;
        uint16_t sw;  // with kOk
    } cases[] = {
        {{FaultKind::kNoAnswer}, LinkResult::kNoAnswer, 0},
        {{FaultKind::kShortAnswer, 15}, LinkResult::kNoAnswer, 0},
        {{FaultKind::kBadMac}, LinkResult::kBadMac, 0},
        {{FaultKind::kClearAnswer}, LinkResult::kBadMac, 0},
        {{FaultKind::kMalformedContinuation}, LinkResult::kBadContinuation, 0},
        {{FaultKind::kOversizedLength, 0x0863}, LinkResult::kNoAnswer, 0},
        {{FaultKind::kStatusWord, 0x6A82}, LinkResult::kOk, 0x6A82},
        {{FaultKind::kLinkStatus, 0x6A80}, LinkResult::kOk, 0x6A80},
    };
    for (const Case& c : cases) {
        Token().InjectFault(c.fault);
        ApduReply reply;
        EXPECT_EQ(GetDevInfo(device, &reply), c.result) << int(c.fault.kind);
        EXPECT_EQ(reply.sw, c.sw) << int(c.fault.kind);
        EXPECT_EQ(Label(device), "Norqal") << "recovers after " << int(c.fault.kind);
    }
    // The endless continuation stays in place until ClearFaults, so the faults are cleared before
    // the close.
    Token().InjectFault({FaultKind::kEndlessContinuation});
    ApduReply endless;
    EXPECT_EQ(GetDevInfo(device, &endless), LinkResult::kBadContinuation);
    Token().ClearFaults();
    EXPECT_EQ(link->CloseSecureChannel(device), LinkResult::kOk);
}

// After an unplug following the request, both this exchange and the next fail. Closing still gives
// kOk, but a new channel fails and leaves its handle null until Plug.
TEST_P(TokenLinkTest, UnplugMidExchangeGivesAnErrorAndReplugWorks) {
    DeviceHandle device = Connect();
    Token().InjectFault({FaultKind::kUnplugAfterRequest});
    ApduReply reply;
    EXPECT_EQ(GetDevInfo(device, &reply), LinkResult::kNoAnswer);
    EXPECT_EQ(GetDevInfo(device, &reply), LinkResult::kNoAnswer);
    EXPECT_EQ(link->CloseSecureChannel(device), LinkResult::kOk);
    DeviceHandle none = nullptr;
    EXPECT_NE(link->OpenSecureChannel(Path(), &none), LinkResult::kOk);
    EXPECT_EQ(none, nullptr);
    Token().Plug();
    device = Connect();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Label(device), "Norqal");
    link->CloseSecureChannel(device);
}

TEST_P(TokenLinkTest, ChangesTheDeviceAuthenticationKeyUnderMac) {
    DeviceHandle device = Connect();
    const Bytes newKey = {'N', 'e', 'w', 'A', 'u', 't', 'h', 'K', 'e', 'y', '-', '0', '0', '0', '0', '1'};
    // CLA 0x84, INS 0x12, P2 0x02, Lc 18 (little-endian), Le 0, then two zero bytes and the
    // 16-byte key.
    Bytes apdu = {0x84, 0x12, 0x00, 0x02, 18, 0, 0, 0, 0x00, 0x00};
    apdu.insert(apdu.end(), newKey.begin(), newKey.end());
    uint8_t slotKey[16];
    ASSERT_TRUE(Token().SessionKeyOfSlot(link->SlotOf(device), slotKey));
    Token().ClearReceivedFrames();
    ApduReply reply;
    ASSERT_EQ(link->ExchangeMacApdu(device, apdu, &reply), LinkResult::kOk);
    EXPECT_EQ(reply.sw, 0x9000);
    EXPECT_EQ(Token().DeviceAuthKey(), newKey);
    const auto frames = Token().ReceivedFrames();
    // ExchangeMacApdu first draws a random number (frame 0) and then sends the command (frame 1).
    ASSERT_EQ(frames.size(), 2u);  // random number, then the command
    EXPECT_EQ(frames[1][4] << 8 | frames[1][5], 30) << "Lc 18 + 4, with the header";
    Bytes plain;
    const auto& f = frames[1];
    nqx::link::Key16 key;
    std::memcpy(key.data(), slotKey, 16);
    // The 30-byte payload seals to 32 bytes starting at offset 6 of the frame.
    ASSERT_TRUE(nqx::link::OpenPayload(key, std::span(f).subspan(6, 32), 30, &plain));
    // On the wire Lc is 00 16 = 22 big-endian, four more than the caller's 18, and Le is 00 00.
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 8), Bytes({0x84, 0x12, 0x00, 0x02, 0x00, 22, 0x00, 0x00}));
    EXPECT_NE(Bytes(plain.begin() + 10, plain.begin() + 26), newKey) << "the key travels encrypted";

    // A failed random number stops the exchange; a key that is not whole blocks is refused.
    Token().InjectFault({FaultKind::kStatusWord, 0x6A82});
    Token().ClearReceivedFrames();
    EXPECT_EQ(link->ExchangeMacApdu(device, apdu, &reply), LinkResult::kOk);
    EXPECT_EQ(reply.sw, 0x6A82);
    EXPECT_EQ(Token().ReceivedFrames().size(), 1u);
    // Lc 10 leaves an 8-byte key, not whole blocks. It is refused with kBadLength before anything
    // is sent, so the frame count stays at 1.
    Bytes shortKey = {0x84, 0x12, 0x00, 0x02, 10, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(link->ExchangeMacApdu(device, shortKey, &reply), LinkResult::kBadLength);
    EXPECT_EQ(Token().ReceivedFrames().size(), 1u);
    link->CloseSecureChannel(device);
}

// The token keeps one random number for all its callers: a MAC-protected command seeded by it holds
// up every other draw on that token, by another handle of this program or by another program's
// link, until the command has gone.
TEST_P(TokenLinkTest, AMacCommandKeepsItsChallengeBesideOtherCallersDrawing) {
    // Two handles on this link, and a second TokenLink over the same port standing in for another
    // program.
    DeviceHandle device = Connect(), sibling = Connect();
    TokenLink otherProgram(port);
    DeviceHandle foreign = nullptr;
    ASSERT_EQ(otherProgram.OpenSecureChannel(Path(), &foreign), LinkResult::kOk);
    std::atomic<bool> stop{false};
    std::atomic<int> myDraws{0}, theirDraws{0};
    // Each draw asks for 8 random bytes (Le 08 00) until stop is set. A wrong result or size
    // counts as wrong, and every draw adds to draws.
    auto drawing = [&](TokenLink& by, DeviceHandle handle, std::atomic<int>& draws) {
        return std::async(std::launch::async, [&, handle] {
            int wrong = 0;
            const Bytes ask = {0x80, 0x50, 0, 0, 0, 0, 8, 0};
            while (!stop) {
                ApduReply reply;
                if (by.ExchangeApdu(handle, ask, &reply) != LinkResult::kOk || reply.sw != 0x9000 ||
                    reply.data.size() != 8)
                    ++wrong;
                ++draws;
            }
            return wrong;
        });
    };
    auto mine = drawing(*link, sibling, myDraws), theirs = drawing(otherProgram, foreign, theirDraws);
    // Waits up to about 10 s for both drawing threads to have drawn at least once.
    for (int i = 0; i < 2000 && (myDraws == 0 || theirDraws == 0); ++i) std::this_thread::sleep_for(5ms);

    // The key stays the one the library seals with, so that every change can be checked again.
    const auto& key = nqx::link::CurrentLinkSettings().deviceAuthKey;
    // The key written is the current one, so every command leaves the token's key as it was and
    // the next MAC still checks.
    Bytes apdu = {0x84, 0x12, 0x00, 0x02, 18, 0, 0, 0, 0x00, 0x00};
    apdu.insert(apdu.end(), key.begin(), key.end());
    int changed = 0;
    std::map<uint16_t, int> refusals;
    const int myDrawsBefore = myDraws, theirDrawsBefore = theirDraws;
    // At least 150 commands, and more until both other callers have drawn between them: the lock is
    // no queue, so this loop may take it back again and again before a waiting caller runs.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    int sent = 0;
    auto othersDrew = [&] { return myDraws > myDrawsBefore && theirDraws > theirDrawsBefore; };
    for (; sent < 150 || (!othersDrew() && std::chrono::steady_clock::now() < giveUp); ++sent) {
        ApduReply reply;
        const LinkResult r = link->ExchangeMacApdu(device, apdu, &reply);
        // Refusals are counted by status word, with 0 standing for a failure of the link itself.
        if (r == LinkResult::kOk && reply.sw == 0x9000)
            ++changed;
        else
            ++refusals[r == LinkResult::kOk ? reply.sw : 0];
    }
    // The draws made while the commands ran, by each of the other callers.
    const int myDrawsDuring = myDraws - myDrawsBefore, theirDrawsDuring = theirDraws - theirDrawsBefore;
    stop = true;
    EXPECT_EQ(mine.get(), 0);
    EXPECT_EQ(theirs.get(), 0);
    EXPECT_GT(myDrawsDuring, 0) << "this program's other handle never drew";
    EXPECT_GT(theirDrawsDuring, 0) << "the other program never drew";
    // Every command must succeed. A draw by another caller in between a command and its challenge
    // would make a command fail.
    EXPECT_EQ(changed, sent) << "refused (status word: times): " << ::testing::PrintToString(refusals);
    for (DeviceHandle d : {device, sibling}) link->CloseSecureChannel(d);
    otherProgram.CloseSecureChannel(foreign);
}

// A handle closed while another thread's call on it waits for the token's user (here a
// MAC-protected command the token asks about) frees nothing that call still holds: the call ends
// with an error, and the token serves the next connection.
TEST_P(TokenLinkTest, ADisconnectDuringAPromptedCallFreesNothingItUses) {
    using nqx::vtoken::FamilyAnswer;
    // Every application command with CLA 0x80 waits for the user. The change-PIN command uses CLA
    // 0x84, INS 0x16 and 18 data bytes of 0x5A.
    Token().RegisterFamily(nqx::link::kMtypeApplication, 0x80, [](const nqx::vtoken::FamilyRequest&, auto&) {
        return FamilyAnswer::AwaitUser();
    });
    DeviceHandle device = Connect();
    Bytes changePin = {0x84, 0x16, 0x00, 0x03, 18, 0, 0, 0};
    changePin.resize(changePin.size() + 18, 0x5A);
    auto call = std::async(std::launch::async, [&] {
        ApduReply reply;
        return link->ExchangeMacApdu(device, changePin, &reply);
    });
    bool shown = false;
    // Polls up to 2000 × 5 ms = 10 s for the prompt to show.
    for (int i = 0; i < 2000 && !(shown = Token().promptWaiting()); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(shown);
    EXPECT_EQ(link->CloseSecureChannel(device), LinkResult::kOk);
    // Once the handle is closed, the waiting call must end within 60 s, and with an error.
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready) << "the call outlived its handle";
    EXPECT_NE(call.get(), LinkResult::kOk);
    EXPECT_FALSE(link->IsOpen(device));
    DeviceHandle again = Connect();
    EXPECT_EQ(Label(again), "Norqal");
    link->CloseSecureChannel(again);
}

TEST_P(TokenLinkTest, KeyPressWaitOfAFamily) {
    using nqx::vtoken::FamilyAnswer;
    Token().RegisterFamily(nqx::link::kMtypeDevice, 0x01, [](const nqx::vtoken::FamilyRequest& r, auto& ctx) {
        // INS 0x50 starts a 30 s wait for a key press, and each answer takes its status from
        // StatusNow. A wait still running gives 0x90006100, a press gives 0x90009000, and a cancel
        // on the token gives link status 0x6405 with 0x0035.
        if (r.ins == 0x50) ctx.keyPress.Begin(std::chrono::seconds(30));
        return FamilyAnswer::FromStatus(ctx.keyPress.StatusNow(nqx::vtoken::kStatusOk));
    });
    DeviceHandle device = Connect();
    nqx::link::LinkCommand start{nqx::link::kMtypeDevice, 0x01, 0x50, 0, 0, {}};
    nqx::link::LinkCommand poll{nqx::link::kMtypeDevice, 0x01, 0x42, 0, 0, {}};
    nqx::link::LinkAnswer answer;
    ASSERT_EQ(link->ExchangeCommand(device, start, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x90006100u);
    // The join makes the press happen before the poll.
    std::thread presser([&] { Token().PressKey(); });
    presser.join();
    ASSERT_EQ(link->ExchangeCommand(device, poll, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x90009000u);
    ASSERT_EQ(link->ExchangeCommand(device, start, &answer), LinkResult::kOk);
    Token().CancelOnToken();
    ASSERT_EQ(link->ExchangeCommand(device, poll, &answer), LinkResult::kOk);
    EXPECT_EQ(answer.TokenStatus(), 0x64050035u);
    link->CloseSecureChannel(device);
}

// While token 0 asks its user (a PIN typed on it), the link holds nothing: the other token and
// another handle on token 0 are served while the prompt still shows, a second prompt is refused at
// once, and the waiting call ends with what the user does.
TEST_P(TokenLinkTest, AUserPromptHoldsNoLock) {
    using nqx::vtoken::FamilyAnswer;
    // Until typed is set the family waits for the user; after that it answers 0x90009000.
    std::atomic<bool> typed{false};
    Token().RegisterFamily(nqx::link::kMtypeApplication, 0x80, [&](const nqx::vtoken::FamilyRequest&, auto&) {
        return typed ? FamilyAnswer::FromStatus(0x90009000) : FamilyAnswer::AwaitUser();
    });
    const Bytes verifyPin = {0x80, 0x18, 0, 1, 0, 0, 1, 0};
    DeviceHandle asking = Connect(0), sameToken = Connect(0), otherToken = Connect(1);
    auto waiting = std::async(std::launch::async, [&] {
        ApduReply reply;
        const LinkResult r = link->ExchangeApdu(asking, verifyPin, &reply);
        return r == LinkResult::kOk ? int(reply.sw) : -1;
    });
    bool shown = false;
    for (int i = 0; i < 2000 && !(shown = Token().promptWaiting()); ++i) std::this_thread::sleep_for(5ms);
    // If the prompt never showed, typed is set so that the waiting thread can end before the
    // ASSERT returns.
    if (!shown) typed = true;
    ASSERT_TRUE(shown);

    // Asks the other token and another handle on token 0 for their device information, then tries
    // a second PIN verification on token 0, which has to be refused at once with kSwPromptBusy.
    auto others = std::async(std::launch::async, [&] {
        ApduReply a, b, c;
        return GetDevInfo(otherToken, &a) == LinkResult::kOk && a.sw == 0x9000 &&
               GetDevInfo(sameToken, &b) == LinkResult::kOk && b.sw == 0x9000 &&
               link->ExchangeApdu(sameToken, verifyPin, &c) == LinkResult::kOk &&
               c.sw == nqx::link::kSwPromptBusy;
    });
    // A generous deadline for a loaded machine; what counts is that the prompt still shows.
    const bool answered = others.wait_for(30s) == std::future_status::ready;
    const bool stillShown = Token().promptWaiting();
    typed = true;  // lets the waiting call end in every case
    ASSERT_TRUE(answered) << "the other calls waited for the prompt";
    EXPECT_TRUE(others.get());
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(waiting.get(), 0x9000);
    EXPECT_FALSE(Token().promptWaiting());
    for (DeviceHandle device : {asking, sameToken, otherToken}) link->CloseSecureChannel(device);
}

// Two threads read long answers (each in several pieces) on one handle while a third waits there
// for its user: every answer is whole and its own, and the prompt stands until the user acts.
TEST_P(TokenLinkTest, ThreadsOnOneHandleKeepTheirAnswersAndThePrompt) {
    using nqx::vtoken::FamilyAnswer;
    // The body depends on file number p1: 5100 bytes for file 1 and 5200 for file 2, with byte i
    // equal to i * file + file.
    auto contents = [](uint8_t file) {
        Bytes body(5000 + file * 100);
        for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * file + file);
        return body;
    };
    Token().RegisterFamily(nqx::link::kMtypeGeneral, 0x04, [&](const nqx::vtoken::FamilyRequest& r, auto&) {
        FamilyAnswer a;
        a.data = contents(r.p1);
        return a;
    });
    std::atomic<bool> typed{false};
    Token().RegisterFamily(nqx::link::kMtypeApplication, 0x80, [&](const nqx::vtoken::FamilyRequest&, auto&) {
        return typed ? FamilyAnswer::FromStatus(0x90009000) : FamilyAnswer::AwaitUser();
    });
    DeviceHandle device = Connect();
    std::atomic<int> reads{0};
    auto reader = [&](uint8_t file) {
        return std::async(std::launch::async, [&, file] {
            int wrong = 0;
            // Each reader makes 40 reads, so both together must reach 80.
            for (int i = 0; i < 40; ++i, ++reads) {
                nqx::link::LinkAnswer answer;
                const nqx::link::LinkCommand read{nqx::link::kMtypeGeneral, 0x04, 0x11, file, 0, {}};
                if (link->ExchangeCommand(device, read, &answer) != LinkResult::kOk ||
                    answer.TokenStatus() != 0x90009000u || answer.data != contents(file))
                    ++wrong;
            }
            return wrong;
        });
    };
    auto verify = std::async(std::launch::async, [&] {
        ApduReply reply;
        const Bytes verifyPin = {0x80, 0x18, 0, 1, 0, 0, 1, 0};
        return link->ExchangeApdu(device, verifyPin, &reply) == LinkResult::kOk ? int(reply.sw) : -1;
    });
    bool shown = false;
    for (int i = 0; i < 2000 && !(shown = Token().promptWaiting()); ++i) std::this_thread::sleep_for(5ms);
    auto one = reader(1), two = reader(2);
    // Both readers finish while the prompt is still up, so stillShown tells whether their calls
    // ended it.
    const int wrongOne = one.get(), wrongTwo = two.get();
    const bool stillShown = Token().promptWaiting();
    typed = true;
    ASSERT_TRUE(shown);
    EXPECT_EQ(wrongOne, 0);
    EXPECT_EQ(wrongTwo, 0);
    EXPECT_EQ(reads, 80);
    EXPECT_TRUE(stillShown) << "the readers' calls ended the prompt";
    EXPECT_EQ(verify.get(), 0x9000);
    link->CloseSecureChannel(device);
}

// A handle that goes without closing its channel (its program ended) gives the token's slot back:
// far more such handles than the token has slots, and the next one still connects.
TEST_P(TokenLinkTest, HandlesThatGoWithoutClosingGiveTheirSlotsBack) {
    // Each of the 20 links opens a channel and is destroyed without closing it; the next Connect
    // still has to work.
    for (int i = 0; i < 20; ++i) {
        TokenLink program(port);
        DeviceHandle device = nullptr;
        ASSERT_EQ(program.OpenSecureChannel(Path(), &device), LinkResult::kOk) << "program " << i;
    }
    DeviceHandle device = Connect();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Label(device), "Norqal");
    link->CloseSecureChannel(device);
}

// Names the instances Inproc and Loopback.
INSTANTIATE_TEST_SUITE_P(Backends, TokenLinkTest, ::testing::Values(Backend::kInproc, Backend::kLoopback),
                         [](const auto& info) {
                             return info.param == Backend::kInproc ? "Inproc" : "Loopback";
                         });

}  // namespace
