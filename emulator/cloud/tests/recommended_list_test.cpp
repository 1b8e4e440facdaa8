/*
 * Checks RaiseListVersion case by case: each shipped list is either refused or turned into the
 * published text along with the version that text now carries. In the accepted cases only the root
 * SysRecommend element's version changes. It becomes the larger of atLeast and one past the
 * shipped version: 3 with 13 gives 13, and 40 with 13 gives 41. When the root has no version, one
 * is added, and every other byte stays as it was.
 */
#include <gtest/gtest.h>

#include "recommended_list.h"

namespace nqx::vcloud {
namespace {

// The refused cases are a root with a longer name, a root nested inside another element, a version
// that is not plain digits or is empty, a version of 2147483647, an unclosed tag, an unclosed
// comment and an empty text.
TEST(RecommendedListTest, RaisesOnlyTheRootVersionAndKeepsEveryOtherByte) {
    struct Case {
        const char* shipped;
        int64_t atLeast;
        const char* published;  // nullptr: refused
        int64_t version;
    } cases[] = {
        // The declaration's own version and a comment naming the root stay as they are.
        {"<?xml version=\"1.0\"?>\n<!-- <SysRecommend version=\"9\"> -->\n<SysRecommend version=\"3\"><Group "
         "version=\"3\"/></SysRecommend>",
         13,
         "<?xml version=\"1.0\"?>\n<!-- <SysRecommend version=\"9\"> -->\n<SysRecommend "
         "version=\"13\"><Group "
         "version=\"3\"/></SysRecommend>",
         13},
        {"<SysRecommend name='a>b' version = '40'>x</SysRecommend>", 13,
         "<SysRecommend name='a>b' version = '41'>x</SysRecommend>", 41},
        {"<SysRecommend>x</SysRecommend>", 13, "<SysRecommend version=\"13\">x</SysRecommend>", 13},
        {"<SysRecommend/>", 1, "<SysRecommend version=\"1\"/>", 1},
        {"<SysRecommendations version=\"3\"/>", 13, nullptr, 0},
        {"<Other version=\"3\"><SysRecommend version=\"3\"/></Other>", 13, nullptr, 0},
        {"<SysRecommend version=\"3a\"/>", 13, nullptr, 0},
        {"<SysRecommend version=\"\"/>", 13, nullptr, 0},
        {"<SysRecommend version=\"2147483647\"/>", 13, nullptr, 0},
        {"<SysRecommend version=\"3\"", 13, nullptr, 0},
        {"<!-- unterminated <SysRecommend version=\"3\"/>", 13, nullptr, 0},
        {"", 13, nullptr, 0},
    };
    // A case with a null published must be refused. Every other case must give the published text
    // byte for byte, and report the version written into it.
    for (const Case& c : cases) {
        const auto list = RaiseListVersion(c.shipped, c.atLeast);
        if (!c.published) {
            EXPECT_FALSE(list) << c.shipped;
            continue;
        }
        ASSERT_TRUE(list) << c.shipped;
        EXPECT_EQ(list->xml, c.published);
        EXPECT_EQ(list->version, c.version) << c.shipped;
    }
}

}  // namespace
}  // namespace nqx::vcloud
