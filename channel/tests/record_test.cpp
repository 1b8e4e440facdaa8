#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser_channel.h"

namespace nqx::channel {
namespace {

TEST(ChannelRecord, TextsAreCutToTheFieldLessOneByte) {
    tagBHOFILLINFO record;
    const std::string fits(127, 'a');
    PutField(record.account, fits);
    EXPECT_EQ(FieldText(record.account), fits);
    EXPECT_EQ(record.account[127], '\0');
    PutField(record.account, std::string(200, 'b'));
    EXPECT_EQ(FieldText(record.account), std::string(127, 'b'));
    PutField(record.url, std::string(2000, 'u'));
    EXPECT_EQ(FieldText(record.url).size(), 1023u);
}

TEST(ChannelRecord, DoubleByteCharactersAreNeverSplit) {
    tagBHOFILLINFO record;
    // 126 single bytes then a GBK character: it would need bytes 126 and 127, so it is left out.
    const std::string text = std::string(126, 'x') + "\xD5\xC5";
    PutField(record.password, text);
    EXPECT_EQ(FieldText(record.password), std::string(126, 'x'));
    PutField(record.password, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(FieldText(record.password), "\xD5\xC5\xC8\xFD");
    // A shorter text leaves no byte of the longer one behind.
    PutField(record.password, "z");
    EXPECT_EQ(FieldText(record.password), "z");
    EXPECT_EQ(record.password[2], '\0');
}

TEST(ChannelRecord, AFieldWithoutNulReadsToItsEnd) {
    tagBHOFILLINFO record;
    std::memset(record.site_type, '1', sizeof(record.site_type));
    EXPECT_EQ(FieldText(record.site_type), std::string(8, '1'));
}

}  // namespace
}  // namespace nqx::channel
