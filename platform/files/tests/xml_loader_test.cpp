/*
 * Tests that XmlNestingWithin counts exactly the nesting TinyXML recurses into and refuses tags it
 * cannot read. It also tests that ParseXmlText and LoadXmlFile return kRefused over the size or
 * depth limits before TinyXML parses, kMissing for a missing file, kFailed for malformed XML and
 * kLoaded otherwise.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/xml_loader.h"
#include "temp_folder.h"

namespace nqx::files {
namespace {

// Nested(3) gives "<a><a><a></a></a></a>", depth 3; an empty close gives start tags only.
std::string Nested(size_t depth, const std::string& open = "<a>", const std::string& close = "</a>") {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(XmlNesting, CountsOnlyWhatTinyXmlNests) {
    const struct {
        std::string text;
        size_t depth;  // the deepest nesting TinyXML would recurse into
    } cases[] = {
        {"<a><b/><c/><d x='1'/></a>", 1},
        {Nested(3), 3},
        {"<a>" + Nested(4, "<!-- <b> -->", "") + "</a>", 1},
        {"<a>" + Nested(4, "<![CDATA[<b>]]>", "") + "</a>", 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a x=\"<b>\" y='/>'><c/></a>", 1},
        {"<a>1 < 2 > 0</a>", 1},
        {"<a><b></b><b></b><b><c></c></b></a>", 3},
        {"<\xE6\x96\x87><\xE6\x96\x87/></\xE6\x96\x87>", 1},
    };
    for (const auto& c : cases) {
        // Each case is checked at its depth and one below, so the count must be exact. For
        // example, "<a><b></b><b></b><b><c></c></b></a>" reaches 3 only at c.
        EXPECT_TRUE(XmlNestingWithin(c.text, c.depth)) << c.text;
        EXPECT_FALSE(XmlNestingWithin(c.text, c.depth - 1)) << c.text;
    }
}

// The four cases are a quote inside an unquoted value, a quote that never closes, an attribute
// with no "=", and a "/" not followed by ">".
TEST(XmlNesting, RefusesTagsThatHideTheirEnd) {
    // Each would let a scanner that guessed lose count of the elements after it.
    for (const char* text : {"<a b=x\"><a><a>\">", "<a b=\"never ends><a>", "<a b><a>", "<a / ><a>"})
        EXPECT_FALSE(XmlNestingWithin(text, 100)) << text;
}

TEST(ParseXmlText, DeepNestingIsRefusedBeforeTinyXmlRecurses) {
    TiXmlDocument doc;
    // Deep enough to overflow a thread's stack inside TinyXML.
    EXPECT_EQ(ParseXmlText(Nested(200000), doc), XmlLoad::kRefused);
    EXPECT_EQ(ParseXmlText(Nested(200000, "<a x='1'>"), doc), XmlLoad::kRefused);
    // 100 is within the default depth of 128.
    EXPECT_EQ(ParseXmlText(Nested(100), doc), XmlLoad::kLoaded);
    // The nesting scan passes this one (depth 2), so the failure comes from TinyXML itself.
    EXPECT_EQ(ParseXmlText("<a><b></a>", doc), XmlLoad::kFailed);
    // Empty text has no "<" and passes the scan, but TinyXML reports an error.
    EXPECT_EQ(ParseXmlText("", doc), XmlLoad::kFailed);
}

class LoadXmlFileTest : public ::testing::Test {
protected:
    std::wstring Write(const std::filesystem::path& name, const std::string& content) {
        // Binary mode writes the bytes exactly as given, line ends included.
        std::ofstream(folder_ / name, std::ios::binary) << content;
        return test::Wide(folder_ / name);
    }
    test::TempFolder folder_;
};

TEST_F(LoadXmlFileTest, ReadsByWidePathWithLineEndsAsTinyXmlMakesThem) {
    TiXmlDocument doc;
    // CDATA keeps its white space as it is, so the line ends show there.
    const std::wstring path = Write(u8"皮肤.xml", "<a t=\"x\"><![CDATA[one\r\ntwo\rthree]]></a>");
    ASSERT_EQ(LoadXmlFile(path, doc), XmlLoad::kLoaded);
    // Both "\r\n" and a lone "\r" have become "\n" before TinyXML parses the text.
    EXPECT_STREQ(doc.RootElement()->GetText(), "one\ntwo\nthree");
    EXPECT_STREQ(doc.RootElement()->Attribute("t"), "x");
}

TEST_F(LoadXmlFileTest, LimitsAndMissingFiles) {
    TiXmlDocument doc;
    EXPECT_EQ(LoadXmlFile(test::Wide(folder_ / "missing.xml"), doc), XmlLoad::kMissing);
    // The file is 3 + 100 + 4 = 107 bytes. A limit of 50 is refused, and a limit of exactly 107
    // still loads, so equal to the limit is allowed.
    const std::wstring big = Write("big.xml", "<a>" + std::string(100, 'x') + "</a>");
    EXPECT_EQ(LoadXmlFile(big, doc, TIXML_DEFAULT_ENCODING, {50, 10}), XmlLoad::kRefused);
    EXPECT_EQ(LoadXmlFile(big, doc, TIXML_DEFAULT_ENCODING, {107, 10}), XmlLoad::kLoaded);
    // Nested(11) is 11 deep, so a maxDepth of 10 is refused and 11 loads.
    const std::wstring deep = Write("deep.xml", Nested(11));
    EXPECT_EQ(LoadXmlFile(deep, doc, TIXML_DEFAULT_ENCODING, {1000, 10}), XmlLoad::kRefused);
    EXPECT_EQ(LoadXmlFile(deep, doc, TIXML_DEFAULT_ENCODING, {1000, 11}), XmlLoad::kLoaded);
    // An unclosed "<a>" passes the depth check (depth 1) and is then rejected by TinyXML.
    EXPECT_EQ(LoadXmlFile(Write("bad.xml", "<a>"), doc), XmlLoad::kFailed);
}

}  // namespace
}  // namespace nqx::files
