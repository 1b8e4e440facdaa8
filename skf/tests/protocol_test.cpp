/*
 * Exercises the book protocol codecs by encoding a value, decoding it back and checking that the
 * fields survive, and checks that decoders refuse damaged or over-limit input. Entry pages,
 * titles, device information and params requests each get a round trip. The refusal and wrong-PIN
 * status values are compared against fixed numbers.
 */
#include <gtest/gtest.h>

#include "protocol/book_protocol.h"

namespace nqx::proto {
namespace {

TEST(BookProtocol, EntryPageRoundTripsAndRejectsTruncation) {
    EntryPage page;
    page.total = 7;
    Entry e;
    e.title = u"邮箱";
    e.catalogId = 10001;
    e.catalog = u"工作";
    e.text = u"说明";
    e.account = u"user@example.com";
    e.modified = -5;
    e.showFlag = 1;
    e.protect = 2;
    // The second entry is mostly empty strings and zeros, so empty fields must round-trip next to
    // a filled one.
    page.entries = {e, Entry{u"b", 0, u"c", u"", u"", u"", 0, 0, 0}};
    const auto bytes = EncodePage(page);
    EntryPage back;
    ASSERT_TRUE(DecodePage(bytes, &back));
    EXPECT_EQ(back.total, 7u);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].title, e.title);
    EXPECT_EQ(back.entries[0].catalogId, 10001);
    EXPECT_EQ(back.entries[0].account, e.account);
    EXPECT_EQ(back.entries[0].modified, -5);
    EXPECT_EQ(back.entries[0].protect, 2);
    // Every strict prefix of the encoding, including the empty one, must be refused, and so must
    // one trailing extra byte, so the decoder has to consume the input exactly.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(DecodePage(std::span(bytes).first(cut), &back)) << cut;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(DecodePage(longer, &back));
}

TEST(BookProtocol, TextsOverTheirLimitOrWithNulAreRefused) {
    std::u16string title;
    // kMaxTitle units is accepted and one more is refused; u"a\0b" is built with length 3 so the
    // NUL stays inside the string. EncodeTitle still produces bytes in each case, and only the
    // decode refuses.
    EXPECT_TRUE(DecodeTitle(EncodeTitle(std::u16string(kMaxTitle, u'x')), &title));
    EXPECT_FALSE(DecodeTitle(EncodeTitle(std::u16string(kMaxTitle + 1, u'x')), &title));
    EXPECT_FALSE(DecodeTitle(EncodeTitle(std::u16string(u"a\0b", 3)), &title));
}

TEST(BookProtocol, InformationAndParamsRoundTrip) {
    DeviceInformation info;
    info.serial = "1234567890123456";
    info.model = u"Q9-7740";
    info.firmware = u"1.02.003";
    info.name = u"我的Norqal";
    info.bookCount = 3;
    info.pinRetries = 6;
    DeviceInformation back;
    ASSERT_TRUE(DecodeInformation(EncodeInformation(info), &back));
    EXPECT_EQ(back.serial, info.serial);
    EXPECT_EQ(back.model, info.model);
    EXPECT_EQ(back.name, info.name);
    EXPECT_EQ(back.bookCount, 3u);
    EXPECT_EQ(back.pinRetries, 6u);

    ParamsRequest params;
    params.name = u"新名字";
    ParamsRequest p2;
    ASSERT_TRUE(DecodeParams(EncodeParams(params), &p2));
    // An optional name that is set comes back set, and one that is reset comes back empty, so the
    // encoding carries whether a name is present as well as its value.
    ASSERT_TRUE(p2.name);
    EXPECT_EQ(*p2.name, u"新名字");
    params.name.reset();
    ASSERT_TRUE(DecodeParams(EncodeParams(params), &p2));
    EXPECT_FALSE(p2.name);
}

TEST(BookProtocol, RefusalsDependOnGeneration) {
    // The same refusal yields a different status depending on the bool argument.
    EXPECT_EQ(RefusalStatus(Refusal::kItemExists, false), 0x64056706u);
    EXPECT_EQ(RefusalStatus(Refusal::kItemExists, true), 0x640510A1u);
    EXPECT_EQ(RefusalStatus(Refusal::kNoteNotFound, false), 0x64056803u);
    EXPECT_EQ(RefusalStatus(Refusal::kNoteNotFound, true), 0x640510A5u);
    // In these two cases the retry count appears in the third byte: 0 gives 0x64050026 and 5 gives
    // 0x64050526.
    EXPECT_EQ(WrongPinStatus(0), 0x64050026u);
    EXPECT_EQ(WrongPinStatus(5), 0x64050526u);
}

}  // namespace
}  // namespace nqx::proto
