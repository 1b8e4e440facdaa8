// The token operations against the virtual token's password book, answered in process.
#include <gtest/gtest.h>

#include "password_book.h"
#include "token/token_session.h"

namespace nqlcomm {
namespace {

using nqx::vtoken::FamilyRequest;

// Hands each command straight to the book, as the link would after unwrapping the frame.
class BookChannel : public CommandChannel {
public:
    explicit BookChannel(nqx::vtoken::book::PasswordBook& book) : book_(book) {}
    Reply Exchange(const proto::CommandInfo& c, uint8_t p1, uint8_t p2,
                   std::span<const uint8_t> data) override {
        ++exchanges;
        if (unplugged) return {};
        FamilyRequest r{c.mtype, c.sendCla, c.ins, p1, p2, 0, true, data};
        const auto answer = book_.Handle(r);
        return {uint32_t(answer.linkStatus) << 16 | answer.sw, answer.data};
    }
    int exchanges = 0;
    bool unplugged = false;

private:
    nqx::vtoken::book::PasswordBook& book_;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
        : book_(state_, key_,
                [](uint8_t* out, size_t n) {
                    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 29 + 3);
                }),
          channel_(book_),
          session_(channel_) {}

    nqx::vtoken::StateStore state_;
    nqx::vtoken::KeyPressWait key_;
    nqx::vtoken::book::PasswordBook book_;
    BookChannel channel_;
    TokenSession session_;
};

TEST_F(SessionTest, ItemsRoundTripThroughTheCommandSet) {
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
    EXPECT_EQ(session_.EnumNotes(&notes), proto::kNoNotes);
}

TEST_F(SessionTest, EncryptionGivesAttributeSafeTextAndRefusesForeignText) {
    const std::string plain = "p@ss word\x01";
    std::string text;
    ASSERT_EQ(session_.EncryptItem({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, &text),
              proto::kOk);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    std::vector<uint8_t> back;
    ASSERT_EQ(session_.DecryptItem(text, &back), proto::kOk);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);

    const int before = channel_.exchanges;
    EXPECT_EQ(session_.DecryptItem("not base64!", &back), proto::kItemDataInvalid);
    EXPECT_EQ(channel_.exchanges, before);  // refused before it reaches the token
    std::string tampered = text;
    tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
    EXPECT_EQ(session_.DecryptItem(tampered, &back), proto::kItemDataInvalid);
}

TEST_F(SessionTest, UnpluggedTokenGivesTheLinkStatus) {
    channel_.unplugged = true;
    std::vector<proto::Entry> items;
    EXPECT_EQ(session_.EnumItems(&items), kStatusLinkFailed);
    EXPECT_TRUE(items.empty());
    std::string serial;
    EXPECT_EQ(session_.ReadSerial(&serial), kStatusLinkFailed);
}

TEST(Base64, StrictDecoding) {
    const std::vector<uint8_t> bytes = {0, 1, 2, 250, 251};
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::span<const uint8_t> part(bytes.data(), n);
        const auto back = Base64Decode(Base64Encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<uint8_t>(part.begin(), part.end()));
    }
    for (const char* bad : {"A", "AB=C", "A===", "AB$=", "AAAA=AAA", "AB==AAAA"})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace nqlcomm
