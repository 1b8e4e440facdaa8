// A PIN prompt on the token: the command that asks is answered at once with "awaiting the user" and
// asks again; meanwhile the token serves every other caller, refuses a second prompt, and takes what
// is typed only for the prompt that shows. The prompt ends with what the user does, with the
// prompt's time-out, with its caller's connection, or with the power. Driven through the token's
// SCSI face, as hosts (openers) drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "gm_token.h"
#include "link/command_codec.h"
#include "link/frame_codec.h"
#include "link/link_settings.h"

namespace nqx::vtoken::gm {
namespace {

using namespace std::chrono_literals;
using Opener = VirtualToken::Opener;

constexpr char kUserPin[] = "135790";
constexpr uint8_t kAppId[] = {0x01, 0x01};
constexpr uint8_t kInsVerifyPin = 0x18, kInsGenRandom = 0x50;
// A prompt time-out that a slow, loaded machine never reaches while the test acts.
constexpr auto kLongEnough = 60s;

Bytes ApduFrame(uint8_t ins, uint8_t p2, std::span<const uint8_t> data, uint8_t le, uint8_t cla = 0x80) {
    Bytes wire = {cla, ins, 0, p2, 0, uint8_t(data.size()), 0, le};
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

class PinPrompt : public ::testing::Test {
public:  // the cases of a table reach them too
    // The token with an application and its user PIN, opened; prompts wait `promptTimeout`, and
    // past it `collectTime` for their caller.
    void Start(std::chrono::milliseconds promptTimeout, std::chrono::milliseconds collectTime = 60s) {
        VirtualTokenOptions options;
        options.seed = 3;
        options.promptTimeout = promptTimeout;
        options.promptCollectTime = collectTime;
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
        first = token->NewOpener();
        second = token->NewOpener();
        OpenApp(first);
    }
    void OpenApp(Opener opener) {
        const uint8_t name[] = {'A', 'p', 'p'};
        ASSERT_EQ(Call(opener, ApduFrame(0x26, 0, name, 10)).value_or(Answer{}).sw, 0x9000);
    }
    std::optional<Answer> Call(Opener opener, const Bytes& frame) {
        Bytes transfer, raw, payload;
        link::AnswerHeader header;
        if (!token->WriteFrame(frame, opener) || !token->ReadAnswer(&transfer, opener) ||
            !link::DecodeReadTransfer(transfer, &raw) ||
            link::OpenAnswer(raw, nullptr, link::CurrentLinkSettings().frameMacIv, &header, &payload) !=
                link::FrameCheck::kOk)
            return std::nullopt;
        link::ApduAnswer answer;
        if (link::DecodeApduAnswer(payload, link::kAnswerTag, &answer))
            return Answer{answer.sw, Bytes(answer.data.begin(), answer.data.end())};
        if (payload.size() == 2) return Answer{uint16_t(payload[0] << 8 | payload[1]), {}};
        return std::nullopt;
    }
    uint16_t Verify(Opener opener) {
        return Call(opener, ApduFrame(kInsVerifyPin, 3, kAppId, 1)).value_or(Answer{}).sw;
    }
    // The caller asks again for the answer of its prompt, as the link does (under the command's CLA).
    std::optional<Answer> AskAgain(Opener opener, uint8_t cla = 0x80) {
        return Call(opener, ApduFrame(link::kInsGetResponse, 3, kAppId, 1, cla));
    }
    Bytes PinInfo(Opener opener) {
        return Call(opener, ApduFrame(0x14, 3, kAppId, 3)).value_or(Answer{}).data;
    }

    std::unique_ptr<VirtualToken> token;
    std::shared_ptr<GmToken> gm;
    Opener first = 0, second = 0;
};

// Whatever the user types at the prompt is its answer; until then the caller hears "awaiting the
// user", other callers of the same token are served and a second prompt is refused at once.
TEST_F(PinPrompt, AsksUntilTheUserActsAndServesOthersMeanwhile) {
    Start(kLongEnough);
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
        ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
        EXPECT_TRUE(token->promptWaiting());
        EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, link::kSwAwaitingUser)
            << "answered before the user acted";

        EXPECT_EQ(Call(second, ApduFrame(kInsGenRandom, 0, {}, 8)).value_or(Answer{}).sw, 0x9000);
        EXPECT_EQ(Verify(second), link::kSwPromptBusy) << "one screen, one prompt";
        EXPECT_TRUE(token->promptWaiting()) << "another caller's commands leave the prompt standing";

        ASSERT_TRUE(gm->TypeOnPrompt(c.entry));
        const auto got = AskAgain(first);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->sw, c.sw);
        EXPECT_EQ(got->data, c.data);
        EXPECT_FALSE(token->promptWaiting());
    }
}

// Typed while no prompt shows: refused, kept nowhere, and the next caller is asked.
TEST_F(PinPrompt, TypingWithoutAPromptIsRefusedAndKeepsNothing) {
    Start(kLongEnough);
    EXPECT_FALSE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
    EXPECT_FALSE(gm->TypeOnPrompt(PinEntry::Cancel()));
    EXPECT_EQ(gm->QueuedPinEntries(), 0u);
    EXPECT_EQ(Verify(first), link::kSwAwaitingUser) << "the caller is asked, not logged in by an old line";
}

// The prompt belongs to its caller's handle: when it closes, the prompt ends, what was typed at it
// is dropped, and nothing it would have opened is opened; the next caller is asked again.
TEST_F(PinPrompt, ThePromptEndsWithItsCaller) {
    Start(kLongEnough);
    const Opener caller = token->NewOpener();
    OpenApp(caller);
    ASSERT_EQ(Verify(caller), link::kSwAwaitingUser);
    ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
    token->CloseOpener(caller);
    EXPECT_FALSE(token->promptWaiting());
    EXPECT_EQ(gm->QueuedPinEntries(), 0u);
    EXPECT_FALSE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));

    EXPECT_EQ(Verify(first), link::kSwAwaitingUser) << "asked again, not answered by the old entry";
    ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Cancel()));
    EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, sw::kCancelled);
}

// Other calls on the prompt's own handle (another thread of its program) are served and leave the
// prompt standing: a MAC update, whose INS is GET RESPONSE's, is a command of its own and not the
// prompt's poll; a second prompt is refused at once; the poll then gets what the user typed.
TEST_F(PinPrompt, OtherCallsOnThePromptsHandleLeaveItStanding) {
    Start(kLongEnough);
    ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
    EXPECT_EQ(Call(first, ApduFrame(kInsGenRandom, 0, {}, 8)).value_or(Answer{}).sw, 0x9000);
    const uint8_t macUpdate[] = {0x01, 0x01, 0x01, 0x00, 0x10, 0, 0, 0};  // app, container, data length
    const auto mac = Call(first, ApduFrame(link::kInsGetResponse, 0, macUpdate, 0));
    ASSERT_TRUE(mac);
    EXPECT_NE(mac->sw, link::kSwAwaitingUser) << "a MAC update was taken for the prompt's poll";
    EXPECT_NE(mac->sw, 0x9000);
    EXPECT_EQ(Verify(first), link::kSwPromptBusy);
    EXPECT_TRUE(token->promptWaiting());

    ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
    EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, sw::kOk);
    EXPECT_FALSE(token->promptWaiting());
}

// Typed in the last moment of the prompt, the PIN answers the poll that comes after the time-out;
// looking at the token's state meanwhile (nqx-vtoken's `list`) throws nothing away.
TEST_F(PinPrompt, APinTypedJustBeforeTheTimeOutStillAnswers) {
    Start(1500ms);
    ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
    ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
    for (int i = 0; i < 300 && token->promptWaiting(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(token->promptWaiting()) << "the prompt's time did not run out";
    EXPECT_EQ(gm->QueuedPinEntries(), 1u);
    EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, sw::kOk);
    EXPECT_EQ(gm->QueuedPinEntries(), 0u);
}

// A prompt whose time is up answers time-out when its caller asks again.
TEST_F(PinPrompt, APromptPastItsTimeAnswersTimeOut) {
    Start(0ms);
    ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
    EXPECT_FALSE(token->promptWaiting());
    EXPECT_FALSE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
    EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, sw::kTimeout);
}

// Another program asking right after the prompt's time ran out, before its caller asked again, is
// refused as busy: the prompt's request is still its caller's, answered with what was typed at it
// in time, or with the time-out. Then the other program is asked in turn.
TEST_F(PinPrompt, AnotherProgramRightAfterTheTimeOutLeavesThePromptToItsCaller) {
    struct Case {
        const char* what;
        std::optional<PinEntry> typed;
        uint16_t sw;
    };
    const Case cases[] = {
        {"typed in time", PinEntry::Typed(kUserPin), sw::kOk},
        {"nothing typed", std::nullopt, sw::kTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(1500ms);
        OpenApp(second);
        ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
        if (c.typed) {
            ASSERT_TRUE(gm->TypeOnPrompt(*c.typed));
        }
        for (int i = 0; i < 500 && token->promptWaiting(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(token->promptWaiting()) << "the prompt's time did not run out";
        EXPECT_EQ(Verify(second), link::kSwPromptBusy) << "the other program took the prompt over";
        EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, c.sw);
        EXPECT_EQ(Verify(second), link::kSwAwaitingUser) << "asked once the prompt was answered";
    }
}

// A caller that never asks again for its prompt's answer (a program that hangs, or one killed while
// its connection stays open, as Wine's server keeps it, after another of its threads had talked to
// the token) holds the token only for a while past the prompt's time: then the token lets the
// prompt go with what was typed at it, by itself, and the next program's PIN request is asked
// rather than refused as busy. The silent caller's late poll times out and takes nothing of the
// new prompt.
TEST_F(PinPrompt, ACallerThatNeverAsksAgainLetsThePromptGo) {
    struct Case {
        const char* what;
        bool otherThreadTalks;  // the caller's handle keeps drawing random numbers meanwhile
    };
    const Case cases[] = {{"hung", false}, {"killed, its connection left open", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(1000ms, 1000ms);
        OpenApp(second);
        ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
        ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));  // in time, never asked for
        bool stale = false;
        for (int i = 0; i < 1000 && token->promptPending() != 0; ++i) {
            stale = stale || token->promptStale();
            if (c.otherThreadTalks) {
                EXPECT_EQ(Call(first, ApduFrame(kInsGenRandom, 0, {}, 8)).value_or(Answer{}).sw, 0x9000);
            }
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(token->promptPending(), 0u) << "the silent caller's prompt still holds the token";
        EXPECT_TRUE(stale) << "its time up, the prompt never said it held the token for its caller";
        EXPECT_FALSE(token->promptStale());
        EXPECT_EQ(gm->QueuedPinEntries(), 0u) << "what was typed at it stayed";

        ASSERT_EQ(Verify(second), link::kSwAwaitingUser) << "the next program was refused as busy";
        ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
        EXPECT_EQ(AskAgain(first).value_or(Answer{}).sw, sw::kTimeout) << "the late poll was answered";
        EXPECT_EQ(AskAgain(second).value_or(Answer{}).sw, sw::kOk);
        EXPECT_EQ(PinInfo(first), Bytes({1, 6, 6})) << "a try was used";
    }
}

// A standing PIN (nqx-vtoken --gm-pin) answers a verification at once; a change, which needs a new
// PIN too, still asks the person at the token.
TEST_F(PinPrompt, AStandingPinAnswersAtOnceAndAChangeStillAsks) {
    Start(kLongEnough);
    gm->SetStandingPinEntry(PinEntry::Typed(kUserPin));
    EXPECT_EQ(Verify(first), sw::kOk);
    EXPECT_FALSE(token->promptWaiting());

    constexpr uint8_t kInsChangePin = 0x16, kClaChangePin = 0x84;
    ASSERT_EQ(Call(first, ApduFrame(kInsChangePin, 3, kAppId, 1, kClaChangePin)).value_or(Answer{}).sw,
              link::kSwAwaitingUser);
    ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin, "246802")));
    EXPECT_EQ(AskAgain(first, kClaChangePin).value_or(Answer{}).sw, sw::kOk);
    gm->SetStandingPinEntry(PinEntry::Typed("246802"));
    EXPECT_EQ(Verify(first), sw::kOk) << "the new PIN is the one that verifies";
}

// Pulled during the prompt: no answer, what was typed is forgotten, no try used, and after the
// power cycle the token asks again.
TEST_F(PinPrompt, UnpluggedDuringThePromptForgetsWhatWasTyped) {
    Start(kLongEnough);
    ASSERT_EQ(Verify(first), link::kSwAwaitingUser);
    ASSERT_TRUE(gm->TypeOnPrompt(PinEntry::Typed(kUserPin)));
    gm->QueuePinEntry(PinEntry::Typed(kUserPin));  // and one typed ahead by a script
    token->Unplug();
    EXPECT_FALSE(AskAgain(first));
    EXPECT_FALSE(token->promptWaiting());
    EXPECT_EQ(gm->QueuedPinEntries(), 0u);

    token->Plug();
    OpenApp(first);
    EXPECT_EQ(Verify(first), link::kSwAwaitingUser);
    EXPECT_EQ(PinInfo(second), Bytes({1, 6, 6})) << "no try was used";
}

}  // namespace
}  // namespace nqx::vtoken::gm
