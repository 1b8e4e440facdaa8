// A PIN prompt on the token while nobody has typed yet: the request waits for its user without
// holding the token, and ends with what the user does (types, cancels, pulls the token) or with
// the prompt's time-out. Driven through the token's SCSI face, as a host drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "gm_token.h"
#include "link/command_codec.h"
#include "link/frame_codec.h"
#include "link/link_settings.h"

namespace nqx::vtoken::gm {
namespace {

using namespace std::chrono_literals;

constexpr char kUserPin[] = "135790";
constexpr uint8_t kAppId[] = {0x01, 0x01};
// A prompt time-out that a slow, loaded machine never reaches while the test acts.
constexpr auto kLongEnough = 60s;

Bytes ApduFrame(uint8_t ins, uint8_t p2, std::span<const uint8_t> data, uint8_t le) {
    Bytes wire = {0x80, ins, 0, p2, 0, uint8_t(data.size()), 0, le};
    wire.insert(wire.end(), data.begin(), data.end());
    return link::SealRequest(
        link::EncodeRequest(link::FrameByte0(link::kMtypeApplication, 0), 0, link::kKindApdu, wire), nullptr,
        0, link::CurrentLinkSettings().frameMacIv);
}

// What the token answered: its status word and data; nullopt when no answer could be read.
struct Answer {
    uint16_t sw = 0;
    Bytes data;
};
std::optional<Answer> ReadOne(VirtualToken& token) {
    Bytes transfer, raw, payload;
    link::AnswerHeader header;
    if (!token.ReadAnswer(&transfer) || !link::DecodeReadTransfer(transfer, &raw) ||
        link::OpenAnswer(raw, nullptr, link::CurrentLinkSettings().frameMacIv, &header, &payload) !=
            link::FrameCheck::kOk)
        return std::nullopt;
    link::ApduAnswer answer;
    if (link::DecodeApduAnswer(payload, link::kAnswerTag, &answer))
        return Answer{answer.sw, Bytes(answer.data.begin(), answer.data.end())};
    if (payload.size() == 2) return Answer{uint16_t(payload[0] << 8 | payload[1]), {}};
    return std::nullopt;
}

class PinPrompt : public ::testing::Test {
protected:
    // The token with an application and its user PIN, opened; prompts wait `promptTimeout`.
    void Start(std::chrono::milliseconds promptTimeout) {
        VirtualTokenOptions options;
        options.seed = 3;
        options.promptTimeout = promptTimeout;
        token = std::make_unique<VirtualToken>(options);
        Model model;
        AppObject app;
        app.id = 0x0101;
        const std::array<uint8_t, 16> salt{};
        app.user.Set(kUserPin, salt);
        app.user.maxRetries = app.user.retriesLeft = 6;
        model.apps["App"] = app;
        token->state().Put("gm/model", model.Serialize());
        gm = InstallGm(*token);
        gm->SetStandingPinEntry(PinEntry::Wait());
        OpenApp();
    }
    void OpenApp() {
        const uint8_t name[] = {'A', 'p', 'p'};
        ASSERT_TRUE(token->WriteFrame(ApduFrame(0x26, 0, name, 10)));
        ASSERT_EQ(ReadOne(*token).value_or(Answer{}).sw, 0x9000);
    }
    // Sends the verification and reads its answer on another thread, as the host's read waits.
    std::future<std::optional<Answer>> Verify() {
        EXPECT_TRUE(token->WriteFrame(ApduFrame(0x18, 3, kAppId, 1)));
        return std::async(std::launch::async, [this] { return ReadOne(*token); });
    }
    // Until the token shows its prompt (the read has started waiting).
    bool Prompting() {
        for (int i = 0; i < 200 && !token->promptWaiting(); ++i) std::this_thread::sleep_for(5ms);
        return token->promptWaiting();
    }

    std::unique_ptr<VirtualToken> token;
    std::shared_ptr<GmToken> gm;
};

// Whatever the user does while the prompt waits is its answer; the controls and other tokens are
// never held up meanwhile.
TEST_F(PinPrompt, WaitsForTheUserAndAnswersWhatTheUserDoes) {
    Start(kLongEnough);
    VirtualToken other;  // another token goes on answering meanwhile
    struct Case {
        const char* what;
        PinEntry entry;
        uint16_t sw;
        Bytes data;
    };
    const Case cases[] = {
        {"wrong PIN", PinEntry::Typed("000000"), sw::kPinIncorrect, {5}},
        {"cancelled", PinEntry::Cancel(), sw::kCancelled, {}},
        {"right PIN", PinEntry::Typed(kUserPin), sw::kOk, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = Verify();
        ASSERT_TRUE(Prompting());
        EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout) << "answered before the user acted";

        ASSERT_TRUE(other.WriteFrame(ApduFrame(0x50, 0, {}, 8)));
        EXPECT_EQ(ReadOne(other).value_or(Answer{}).sw, 0x9000);
        EXPECT_EQ(gm->QueuedPinEntries(), 0u);

        gm->QueuePinEntry(c.entry);
        ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
        const auto got = answer.get();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->sw, c.sw);
        EXPECT_EQ(got->data, c.data);
        EXPECT_FALSE(token->promptWaiting());
    }
}

// An entry typed ahead answers the next prompt at once, and only that one.
TEST_F(PinPrompt, AnEntryQueuedAheadAnswersOnePromptOnly) {
    Start(300ms);
    gm->QueuePinEntry(PinEntry::Typed(kUserPin));
    EXPECT_EQ(gm->QueuedPinEntries(), 1u);
    EXPECT_EQ(Verify().get().value_or(Answer{}).sw, sw::kOk);
    EXPECT_EQ(gm->QueuedPinEntries(), 0u);
    auto second = Verify();
    EXPECT_EQ(second.get().value_or(Answer{}).sw, sw::kTimeout) << "nobody typed: the prompt times out";
}

// Pulled during the prompt: no answer, no try used, and after the power cycle the token works.
TEST_F(PinPrompt, UnpluggedDuringThePromptAnswersNothingAndLeavesTheTokenUsable) {
    Start(kLongEnough);
    auto answer = Verify();
    ASSERT_TRUE(Prompting());
    token->Unplug();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    EXPECT_FALSE(token->promptWaiting());

    token->Plug();
    OpenApp();
    gm->QueuePinEntry(PinEntry::Typed(kUserPin));
    EXPECT_EQ(Verify().get().value_or(Answer{}).sw, sw::kOk);
    ASSERT_TRUE(token->WriteFrame(ApduFrame(0x14, 3, kAppId, 3)));
    EXPECT_EQ(ReadOne(*token).value_or(Answer{}).data, Bytes({1, 6, 6})) << "no try was used";
}

}  // namespace
}  // namespace nqx::vtoken::gm
