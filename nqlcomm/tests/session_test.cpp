// The token operations against the virtual token's password book, answered in process.
#include <gtest/gtest.h>

#include <random>

#include "testsupport/book_channel.h"
#include "token/token_session.h"

namespace nqlcomm {
namespace {

using nqx::vtoken::FamilyRequest;
using nqx::vtoken::test::BookChannel;

class SessionTest : public ::testing::Test {
protected:
    // The book's random source writes i*29+3 into each byte, so every run sees the same bytes, for
    // example 3, 32, 61 for the first three. channel_ and session_ hold references to the members
    // declared before them, so the order book_, channel_, session_ must stay.
    SessionTest()
        : book_(
              state_, key_,
              [](uint8_t* out, size_t n) {
                  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 29 + 3);
              },
              FirstGeneration()),
          channel_(book_),
          session_(channel_) {}

    // A first-generation token: its key confirms every change, adding an item included.
    static nqx::vtoken::book::BookOptions FirstGeneration() {
        nqx::vtoken::book::BookOptions options;
        options.model = u"NQ-7702";
        return options;
    }

    nqx::vtoken::StateStore state_;
    nqx::vtoken::KeyPressWait key_;
    nqx::vtoken::book::PasswordBook book_;
    BookChannel channel_;
    TokenSession session_;
};

TEST_F(SessionTest, ItemsRoundTripThroughTheCommandSet) {
    // With the key set to confirm automatically, AddItem first reports that it is waiting and
    // Response then returns the final OK.
    key_.SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    proto::Entry e;
    e.title = u"邮箱";
    e.catalog = u"工作";
    e.text = u"说明";
    e.account = u"alice";
    ASSERT_EQ(session_.AddItem(e), proto::kWaitingForKey);
    ASSERT_EQ(session_.Response(), proto::kOk);
    std::vector<proto::Entry> items;
    ASSERT_EQ(session_.EnumItems(&items), proto::kOk);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, u"邮箱");
    EXPECT_EQ(items[0].catalog, u"工作");
    std::vector<proto::Entry> notes;
    // An empty note list is reported with its own status, kNoNotes, rather than OK with no
    // entries.
    EXPECT_EQ(session_.EnumNotes(&notes), proto::kNoNotes);
}

TEST_F(SessionTest, EncryptionGivesAttributeSafeTextAndRefusesForeignText) {
    // The plain text includes '@', a space and a control byte, so the encoding has to handle bytes
    // that are not safe in an attribute.
    const std::string plain = "p@ss word\x01";
    std::string text;
    ASSERT_EQ(session_.EncryptItem({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, &text),
              proto::kOk);
    // Only base64 characters may appear, so the result can sit in an attribute without escaping.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    std::vector<uint8_t> back;
    ASSERT_EQ(session_.DecryptItem(text, &back), proto::kOk);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);

    // The exchange counter shows that text which is not valid base64 is rejected inside the
    // session, with nothing sent.
    const int before = channel_.exchanges;
    EXPECT_EQ(session_.DecryptItem("not base64!", &back), proto::kItemDataInvalid);
    EXPECT_EQ(channel_.exchanges, before);  // refused before it reaches the token
    std::string tampered = text;
    // Character 4 is swapped for another base64 letter, so the text still decodes and the refusal
    // must come from a later check of its content.
    tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
    EXPECT_EQ(session_.DecryptItem(tampered, &back), proto::kItemDataInvalid);
}

TEST_F(SessionTest, UnpluggedTokenGivesTheLinkStatus) {
    // With unplugged set, every exchange fails at the link: both calls return kStatusLinkFailed
    // and the output vector stays empty.
    channel_.unplugged = true;
    std::vector<proto::Entry> items;
    EXPECT_EQ(session_.EnumItems(&items), kStatusLinkFailed);
    EXPECT_TRUE(items.empty());
    std::string serial;
    EXPECT_EQ(session_.ReadSerial(&serial), kStatusLinkFailed);
}

// Answers made of random bytes: whatever arrives, the session must answer a status and never
// read past an answer or loop forever.
class RandomChannel : public CommandChannel {
public:
    // Seeding per instance makes any failing seed reproducible.
    explicit RandomChannel(uint32_t seed) : rng_(seed) {}
    Reply Exchange(const proto::CommandInfo&, uint8_t, uint8_t, std::span<const uint8_t>) override {
        Reply r;
        // Three answers in four claim OK while carrying 0 to 63 random bytes; the rest carry a
        // random status.
        r.status = rng_() % 4 ? proto::kOk : rng_();
        r.data.resize(rng_() % 64);
        for (auto& b : r.data) b = uint8_t(rng_());
        // Now and then a well-formed page that claims more entries than it carries.
        if (rng_() % 8 == 0) r.data = proto::EncodePage({uint32_t(rng_() % 5), {}});
        return r;
    }

private:
    std::minstd_rand rng_;
};

TEST(HostileAnswers, SessionAlwaysEndsWithAStatus) {
    // Each of 3000 seeds gets a fresh session and runs every operation once. Only the
    // enumeration's result is checked: on failure the list must be empty unless the status is
    // kStatusBadAnswer. For every other call, returning at all is the test.
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        RandomChannel channel(seed);
        TokenSession session(channel);
        std::vector<proto::Entry> entries;
        std::string text;
        std::vector<uint8_t> bytes;
        proto::DeviceInformation info;
        proto::StatusWords words;
        const uint32_t enumStatus = session.EnumItems(&entries);
        if (enumStatus != proto::kOk) {
            EXPECT_TRUE(entries.empty() || enumStatus == kStatusBadAnswer);
        }
        session.EnumNotes(&entries);
        session.ReadInformation(&info);
        session.ReadStatus(&words);
        session.ReadSerial(&text);
        session.EncryptItem(std::vector<uint8_t>{1, 2, 3}, &text);
        session.DecryptItem("AAAA", &bytes);
        session.Backup(&bytes, nullptr);
    }
}

TEST(HostileAnswers, BookRefusesRandomRequests) {
    nqx::vtoken::StateStore state;
    nqx::vtoken::KeyPressWait key;
    nqx::vtoken::book::PasswordBook book(state, key,
                                         [](uint8_t* out, size_t n) { std::fill(out, out + n, uint8_t(9)); });
    std::minstd_rand rng(42);
    key.SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    for (int i = 0; i < 20000; ++i) {
        // Each round picks one of the book's commands at random.
        const proto::CommandInfo& c = *proto::kBookCommands[rng() % std::size(proto::kBookCommands)];
        std::vector<uint8_t> data(rng() % 80);
        // Two bytes in three are in the range 0 to 7, so lengths and counts inside the data often
        // look plausible and reach deeper checks; the rest are fully random.
        for (auto& b : data) b = uint8_t(rng() % 3 ? rng() % 8 : rng());
        // The two parameter bytes are drawn from 0 to 2.
        FamilyRequest r{c.mtype, c.cla, c.ins, uint8_t(rng() % 3), uint8_t(rng() % 3), 0, true, data};
        book.Handle(r);
        // Every seventh request is a response poll, so commands left waiting for the confirmed key
        // can be finished.
        if (i % 7 == 0) {
            FamilyRequest poll{proto::kDeviceResponse.mtype,
                               proto::kDeviceResponse.cla,
                               proto::kDeviceResponse.ins,
                               0,
                               0,
                               0,
                               true,
                               {}};
            book.Handle(poll);
        }
    }
    // Still a working book afterwards.
    FamilyRequest read{proto::kReadInfo.mtype,
                       proto::kReadInfo.cla,
                       proto::kReadInfo.ins,
                       proto::kReadSerial,
                       0,
                       0,
                       true,
                       {}};
    const auto answer = book.Handle(read);
    // The link status is shifted into the high 16 bits and combined with the status word, giving a
    // single value compared with kOk.
    EXPECT_EQ(uint32_t(answer.linkStatus) << 16 | answer.sw, proto::kOk);
}

}  // namespace
}  // namespace nqlcomm
