// The account file's layout: what the codec writes is the file both stores have always written,
// and it reads back what it wrote.
#include <gtest/gtest.h>

#include <climits>

#include "prefstore/account_xml.h"

namespace nqx::prefstore::account_xml {
namespace {

// Prints the whole document with TinyXML's default printer, which puts each element on its own
// line with a four-space indent, so the result can be compared byte for byte with the expected
// file text.
std::string Printed(const TiXmlDocument& doc) {
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.CStr();
}

// The document is built only through the codec's calls, in this order: StartFile makes the root,
// AddSite adds a site holding the account element, and then CountVisit is applied to the site as
// Sites finds it.
TEST(AccountXml, WritesTheLayoutAndReadsItBack) {
    TiXmlDocument doc;
    StartFile(doc);
    TiXmlElement account(kAccount);
    account.SetAttribute(AttributeNameOf("TTTT_user"), "E1");
    account.SetAttribute(AttributeNameOf("PPPP_pass"), "E2");
    AddSite(*doc.RootElement(), "www.example.com", "Example", account);
    // A site with no time attribute counts as zero visits, so one visit writes time="1".
    CountVisit(*Sites(*doc.RootElement())[0]);

    const std::string text = Printed(doc);
    // The attributes appear in the order they were set, user first and then password, and the
    // empty Property element prints as a self-closing tag.
    EXPECT_EQ(text,
              "<Websites>\n"
              "    <WebSite name=\"www.example.com\" title=\"Example\" time=\"1\">\n"
              "        <Property TTTT_user=\"E1\" PPPP_pass=\"E2\" />\n"
              "    </WebSite>\n"
              "</Websites>\n");

    // Parsing the printed text again shows that the reader accepts exactly what the writer
    // produced.
    TiXmlDocument back;
    back.Parse(text.c_str());
    ASSERT_TRUE(back.RootElement());
    const std::vector<TiXmlElement*> sites = Sites(*back.RootElement());
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(SiteName(*sites[0]), "www.example.com");
    EXPECT_EQ(SiteTitle(*sites[0]), "Example");
    EXPECT_EQ(SiteVisits(*sites[0]), 1);
    const std::vector<TiXmlElement*> accounts = Accounts(*sites[0]);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_STREQ(LastUser(*accounts[0]), "E1");
    EXPECT_STREQ(LastPassword(*accounts[0]), "E2");
    EXPECT_EQ(Printed(back), text);  // read and written again, byte for byte
}

// AttributeNameOf turns a field key into an attribute name and FieldKeyOf turns it back; a key
// that is already a valid name passes through unchanged.
TEST(AccountXml, FieldKeysThatCannotBeNamesAreNotStored) {
    EXPECT_EQ(AttributeNameOf("TTTT_user"), "TTTT_user");
    EXPECT_EQ(FieldKeyOf(AttributeNameOf("TTTT_user").c_str()), "TTTT_user");
    // A key that is not a valid attribute name may be refused with an empty name or escaped, and
    // any name the codec does give must map back to the exact key.
    for (const char* key : {"", "a b", "x\"=y", "<k>"}) {
        const std::string name = AttributeNameOf(key);
        if (name.empty()) continue;                       // refused
        EXPECT_EQ(FieldKeyOf(name.c_str()), key) << key;  // or escaped into a name that reads back
    }
    // The empty key is always refused, so an empty name means the field is not stored.
    EXPECT_EQ(AttributeNameOf(""), "");
}

// The hand-written file has a foreign element under the root and another under the site, and two
// user and two password attributes on one account.
TEST(AccountXml, OnlyTheLayoutsElementsAreSitesAndAccounts) {
    TiXmlDocument doc;
    doc.Parse(
        "<Websites><Other name=\"a\"/><WebSite name=\"b\"><Note/><Property TTTT_1=\"x\" TTTT_2=\"y\" "
        "PPPP_1=\"p\" PPPP_2=\"q\"/></WebSite></Websites>");
    ASSERT_TRUE(doc.RootElement());
    // Sites returns only WebSite children of the root, so Other is skipped, and Accounts returns
    // only Property children, so Note is skipped.
    const std::vector<TiXmlElement*> sites = Sites(*doc.RootElement());
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(SiteName(*sites[0]), "b");
    const std::vector<TiXmlElement*> accounts = Accounts(*sites[0]);
    ASSERT_EQ(accounts.size(), 1u);
    // When the same prefix repeats, LastUser and LastPassword take the later attribute in document
    // order ("y", "q"), while FirstPasswordAttribute takes the earlier one ("p").
    EXPECT_STREQ(LastUser(*accounts[0]), "y");
    EXPECT_STREQ(LastPassword(*accounts[0]), "q");
    EXPECT_STREQ(FirstPasswordAttribute(*accounts[0])->Value(), "p");
    // A user name matches on the full "TTTT_" prefix, even with nothing after it, and a shorter
    // run of T's does not match.
    EXPECT_TRUE(IsUserAttribute("TTTT_") && !IsUserAttribute("TTT_x") && IsPasswordAttribute("PPPP_x"));

    // The site goes with its last element, not before.
    RemoveAccount(*doc.RootElement(), *sites[0], *accounts[0]);
    // The site still has Note as a child element, so it is kept.
    ASSERT_EQ(Sites(*doc.RootElement()).size(), 1u);
    TiXmlElement* note = sites[0]->FirstChildElement("Note");
    // RemoveAccount takes any child element, not only a Property; once Note is gone the site has
    // no element left and is removed from the root.
    RemoveAccount(*doc.RootElement(), *sites[0], *note);
    EXPECT_TRUE(Sites(*doc.RootElement()).empty());
}

// The visit count is read as a signed 32-bit number and one is added, with saturation at both
// ends.
TEST(AccountXml, VisitCountsStayThirtyTwoBitNumbers) {
    struct Case {
        const char* stored;
        int32_t after;
    };
    // Absent or unparsable text counts as 0 and becomes 1. "2147483646" plus one reaches INT_MAX,
    // and INT_MAX stays where it is. "99999999999" is clamped to INT_MAX. "-5" becomes -4, and
    // "-99999999999" is clamped to INT_MIN and then raised to INT_MIN + 1.
    const Case cases[] = {{nullptr, 1},
                          {"41", 42},
                          {"junk", 1},
                          {"2147483646", INT_MAX},
                          {"2147483647", INT_MAX},
                          {"99999999999", INT_MAX},
                          {"-5", -4},
                          {"-99999999999", INT_MIN + 1}};
    for (const Case& c : cases) {
        // Each case starts with a fresh site, so no count carries over from the one before.
        TiXmlElement site(kSite);
        if (c.stored) site.SetAttribute("time", c.stored);
        CountVisit(site);
        EXPECT_EQ(SiteVisits(site), c.after) << (c.stored ? c.stored : "(none)");
    }
}

}  // namespace
}  // namespace nqx::prefstore::account_xml
