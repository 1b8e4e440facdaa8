// The resource-configuration readers on the sample files beside the client and on broken ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "prefstore.h"
#include "files/program_folder.h"
#include "file_text.h"
#include "temp_folder.h"
#include "text/code_page.h"

namespace fs = std::filesystem;

namespace {

// Files written beside the test program, named relative to it as the client names its files.
class ReaderFixture : public ::testing::Test {
protected:
    // The process id in the folder name keeps fixture folders apart when several test processes
    // run from the same program folder.
    ReaderFixture() : folder_(L"prefstore_fixtures_" + std::to_wstring(::GetCurrentProcessId())) {}
    // Cleanup errors are swallowed, so a locked or already removed folder cannot turn a passed
    // test into a failed one.
    ~ReaderFixture() override {
        std::error_code ignored;
        fs::remove_all(AppFolder() / folder_, ignored);
    }

    // Fixtures go into the folder of the running module, because the readers resolve relative
    // names against that folder.
    static fs::path AppFolder() { return nqx::files::ModuleFolder(); }

    // Writes the file and returns its name relative to the application folder.
    std::string Fixture(const std::string& name, const std::string& xml) {
        nqx::test::WriteFileBytes(AppFolder() / folder_ / name, xml);
        // The narrow name with a backslash is the form the readers take. For example, "Sim.xml"
        // becomes "prefstore_fixtures_<pid>\Sim.xml", relative to AppFolder().
        return nqx::text::WideToAnsi(folder_) + "\\" + name;
    }

    std::string ResConfigWith(const std::string& children) {
        return Fixture("ResConfig.xml", "<ResConfig>" + children + "</ResConfig>");
    }

    // One Prefstore per test. The icon flag it keeps carries over from one reader call to the
    // next, and several tests rely on that.
    Prefstore store_;

private:
    std::wstring folder_;
};

// Values no reader produces on its own. A record that still holds them after a call shows that the
// call left the record untouched.
RESCOMM Sentinel() {
    RESCOMM c;
    c.Hint = {1, 2, 3, 4};
    c.MoreBtn.align = "kept";
    c.NavBtn.value1 = 77;
    c.FontNewLine = {5, 6};
    return c;
}

void ExpectSentinel(const RESCOMM& c) {
    EXPECT_EQ(c.Hint.cy, 4);
    EXPECT_EQ(c.MoreBtn.align, "kept");
    EXPECT_EQ(c.NavBtn.value1, 77);
    EXPECT_EQ(c.FontNewLine.dot, 6);
    // SysBtn is not set by Sentinel, so this checks that it still holds RESCOMM's own default of
    // -1.
    EXPECT_EQ(c.SysBtn.width, -1);
}

}  // namespace

// Reads the common\ResConfig.xml beside the test program. The expected numbers are that file's
// values, so this test must change whenever that file does.
TEST_F(ReaderFixture, ReadsTheShippedLayoutConfiguration) {
    RESCOMM c;
    ASSERT_TRUE(store_.GetResConfig("common\\ResConfig.xml", c));
    EXPECT_EQ(c.Hint.xOffset, 48);
    EXPECT_EQ(c.Hint.yOffset, -2);
    EXPECT_EQ(c.HintEx.cy, 88);
    EXPECT_EQ(c.MoreBtn.color, "#FF2E7BD6");
    EXPECT_EQ(c.MoreBtn.value1, 150);
    EXPECT_EQ(c.MoreBtn.value4, 40);
    EXPECT_EQ(c.NavBtn.color, "#FFE8F1FC");
    // Colours are stored in signed fields. The casts make the comparison hold for values whose top
    // byte is FF.
    EXPECT_EQ(static_cast<uint32_t>(c.NavBtn.value1), 0xFFF2F7FDu);
    EXPECT_EQ(static_cast<uint32_t>(c.NavBtn.value2), 0xFF2E7BD6u);
    EXPECT_EQ(c.NavBtn.value3, 120);
    EXPECT_EQ(c.SyslabelMax.linebkimage, "");
    EXPECT_EQ(c.SyslabelMax.lineFixWidth, 740);
    EXPECT_EQ(static_cast<uint32_t>(c.SyslabelMin.bkcolor), 0xFFF7F7F7u);
    EXPECT_EQ(c.SyslabelMin.lineFixHeight, 1);
    EXPECT_EQ(static_cast<uint32_t>(c.SysBtn.hotbkColor), 0xFF0099FFu);
    EXPECT_EQ(c.SysBtn.column, 4);
    EXPECT_EQ(c.FontNewLine.max, 6);
    EXPECT_EQ(c.FontNewLine.dot, 4);
    EXPECT_TRUE(store_.IsShowIcon());
}

// The inputs are a missing file, mismatched tags, an empty file and leading bytes that are not
// XML. Each must fail in both readers without touching the caller's data.
TEST_F(ReaderFixture, BrokenFilesFailAndLeaveRecordAndFlagAlone) {
    const std::string broken[] = {
        "common\\NoSuchFile.xml",
        ResConfigWith("<Icon isShow=\"1\"><Hint cx=\"9\"></ResConfig>"),  // mismatched tags
        Fixture("Empty.xml", ""),
        Fixture("Binary.xml", std::string("\x00\x01\x02<x/>", 7)),
    };
    for (const std::string& file : broken) {
        // A fresh sentinel on each pass, so a change made while reading one file cannot hide
        // behind the check for the next.
        RESCOMM c = Sentinel();
        EXPECT_FALSE(store_.GetResConfig(file, c)) << file;
        ExpectSentinel(c);
        EXPECT_FALSE(store_.IsShowIcon()) << file;
        // All switches start on, so any write, even a false one, shows up in the check below.
        Simulation s{true, true, true, true, true};
        EXPECT_FALSE(store_.ParseSimulationCfg(file, s)) << file;
        EXPECT_TRUE(s.Version && s.Conn && s.Active && s.Bind && s.PWD);
    }
}

// A present element replaces its whole record. Attributes it lacks come back as "" or 0, not as
// the sentinel's values.
TEST_F(ReaderFixture, ElementsRebuildTheirRecordSoMissingAttributesReadAsEmptyOrZero) {
    RESCOMM c = Sentinel();
    ASSERT_TRUE(store_.GetResConfig(ResConfigWith("<MoreBtn width=\"80\"/><Hint cx=\"9\"/>"), c));
    EXPECT_EQ(c.MoreBtn.align, "");
    EXPECT_EQ(c.MoreBtn.textpadding, "");
    EXPECT_EQ(c.MoreBtn.color, "");
    // The width attribute of MoreBtn lands in value1.
    EXPECT_EQ(c.MoreBtn.value1, 80);
    EXPECT_EQ(c.MoreBtn.value2, 0);
    EXPECT_EQ(c.MoreBtn.value4, 0);
    EXPECT_EQ(c.Hint.xOffset, 0);
    EXPECT_EQ(c.Hint.cx, 9);
    EXPECT_EQ(c.NavBtn.value1, 77);  // absent elements keep what the caller put there
    EXPECT_EQ(c.FontNewLine.max, 5);
}

// The second NavBtn overwrites the first, and Hint inside Group is not a direct child of
// ResConfig. So Hint.cx stays at its default of -1.
TEST_F(ReaderFixture, LaterElementWinsAndNestedElementsAreIgnored) {
    RESCOMM c;
    ASSERT_TRUE(store_.GetResConfig(
        ResConfigWith("<NavBtn width=\"1\"/><NavBtn width=\"2\"/><Group><Hint cx=\"50\"/></Group>"), c));
    // For NavBtn, width lands in value3.
    EXPECT_EQ(c.NavBtn.value3, 2);
    EXPECT_EQ(c.Hint.cx, -1);
}

// Colours are hexadecimal, with an optional 0x or 0X and leading spaces allowed. A '#' prefix or
// empty text gives 0, reading stops at the first non-hex digit ("12zz" gives 0x12), and overflow
// saturates at 0xFFFFFFFF.
TEST_F(ReaderFixture, ColoursAreHexadecimal) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"FF8040", 0xFF8040}, {"0xFF8040", 0xFF8040},    {"  0XFF8040", 0xFF8040}, {"#FF8040", 0}, {"", 0},
        {"12zz", 0x12},       {"1FFFFFFFF", 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        RESCOMM c;
        ASSERT_TRUE(
            store_.GetResConfig(ResConfigWith(std::string("<SysBtn hotbkColor=\"") + k.text + "\"/>"), c));
        EXPECT_EQ(static_cast<uint32_t>(c.SysBtn.hotbkColor), k.value) << k.text;
    }
}

TEST_F(ReaderFixture, IconFlagFollowsIsShowAndStaysWithoutAnIconElement) {
    struct Case {
        const char* element;
        bool shown;
    } cases[] = {
        {"<Icon isShow=\"2\"/>", true},  {"<Icon isShow=\"0\"/>", false},
        {"<Icon isShow=\"-1\"/>", true}, {"<Icon isShow=\"no\"/>", false},
        {"<Icon isShow=\"1\"/>", true},  {"<Icon/>", false},
        {"<Icon isShow=\"1\"/>", true},  {"<Hint/>", true},  // no Icon: the flag stays
    };
    // The cases run in order on one store. The last one has no Icon element, so it keeps the true
    // left by the case before it.
    for (const Case& k : cases) {
        RESCOMM c;
        ASSERT_TRUE(store_.GetResConfig(ResConfigWith(k.element), c));
        // Any nonzero integer counts as shown, while a non-numeric or missing isShow reads as
        // hidden.
        EXPECT_EQ(store_.IsShowIcon(), k.shown) << k.element;
    }
}

TEST_F(ReaderFixture, SimulationSwitchesAreOnOnlyForExactlyOne) {
    Simulation s{true, true, true, true, true};
    // The shipped simulation file switches everything off, so the reader overwrites switches that
    // were on.
    ASSERT_TRUE(store_.ParseSimulationCfg("Common\\Simulation.xml", s));  // the client's spelling
    EXPECT_FALSE(s.Version || s.Conn || s.Active || s.Bind || s.PWD);

    // Only the exact text "1" switches on, so "01" and " 1" are off. The second element's Conn="1"
    // still leaves Conn off.
    ASSERT_TRUE(store_.ParseSimulationCfg(
        Fixture("Sim.xml", "<S><A Version=\"1\" Conn=\"01\" Active=\" 1\" PWD=\"1\"/><B Conn=\"1\"/></S>"),
        s));
    EXPECT_TRUE(s.Version);
    EXPECT_FALSE(s.Conn);
    EXPECT_FALSE(s.Active);
    EXPECT_FALSE(s.Bind);
    EXPECT_TRUE(s.PWD);

    Simulation kept{false, true, false, true, false};
    // A file with no elements succeeds and leaves every switch as the caller set it.
    EXPECT_TRUE(store_.ParseSimulationCfg(Fixture("Bare.xml", "<S>text only</S>"), kept));
    EXPECT_TRUE(kept.Conn && kept.Bind && !kept.Version);
}

TEST_F(ReaderFixture, RecommendedSitesByGroup) {
    // The pre-filled "stale" group must vanish, which shows the reader clears the map before
    // filling it.
    std::map<std::wstring, std::map<std::wstring, std::wstring>> groups{{L"stale", {}}};
    ASSERT_TRUE(store_.ParseSysRecommend("common\\SysRecommend.xml", groups));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[L"邮箱"][L"示例邮箱"], L"https://mail.example.com/login");
    EXPECT_EQ(groups[L"购物"].size(), 2u);
    EXPECT_EQ(groups[L"购物"][L"Example Books"], L"https://www.books.example.com/signin");

    std::vector<SysRecommendSubModule> modules;
    ASSERT_TRUE(store_.ParseSysRecommendEx("common\\SysRecommend.xml", modules));
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].name, L"邮箱");
    // Only the two site entries of the first group count; their nested login entries add nothing.
    ASSERT_EQ(modules[0].items.size(), 2u);  // login variants below a site are not sites
    EXPECT_EQ(modules[0].items[1].text, L"Example Webmail");
    EXPECT_EQ(modules[0].items[1].icon, L"webmail_example.png");
    EXPECT_EQ(modules[1].items[0].url, L"https://www.shop.example.net/member/login");
}

// The map keeps the first site per text and the first group per name: "a" keeps url "1", and the
// second "g" with "b" is dropped. The list keeps both groups and all three sites, and a site
// without url gets "".
TEST_F(ReaderFixture, RecommendedSitesKeepFirstInMapsAndEverythingInLists) {
    std::string file = Fixture("Rec.xml",
                               "<R><G name=\"g\"><S text=\"a\" url=\"1\"/><S text=\"a\" url=\"2\"/>"
                               "<S text=\"\xff\xfe\" url=\"3\"/></G><G name=\"g\"><S text=\"b\"/></G></R>");
    std::map<std::wstring, std::map<std::wstring, std::wstring>> groups;
    ASSERT_TRUE(store_.ParseSysRecommend(file, groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[L"g"][L"a"], L"1");
    EXPECT_EQ(groups[L"g"][L""], L"3");  // text that is not UTF-8 comes back empty
    EXPECT_FALSE(groups[L"g"].contains(L"b"));

    std::vector<SysRecommendSubModule> modules;
    ASSERT_TRUE(store_.ParseSysRecommendEx(file, modules));
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].items.size(), 3u);
    EXPECT_EQ(modules[0].items[1].url, L"2");
    EXPECT_EQ(modules[1].items[0].url, L"");
}

// On a missing or truncated file, every list reader returns false and leaves its output empty,
// even if it was filled before.
TEST_F(ReaderFixture, ListReadersFailWithAnEmptyResult) {
    std::string malformed = Fixture("Bad.xml", "<R><G name=\"g\">");
    for (const std::string& file : {std::string("common\\Missing.xml"), malformed}) {
        std::map<std::wstring, std::map<std::wstring, std::wstring>> groups{{L"x", {}}};
        EXPECT_FALSE(store_.ParseSysRecommend(file, groups));
        EXPECT_TRUE(groups.empty());
        std::vector<SysRecommendSubModule> modules(1);
        EXPECT_FALSE(store_.ParseSysRecommendEx(file, modules));
        EXPECT_TRUE(modules.empty());
        std::map<std::wstring, std::wstring> titles{{L"x", L"y"}};
        // ParseFlashLogin takes a full path, so the application folder is prefixed here by hand.
        EXPECT_FALSE(store_.ParseFlashLogin(nqx::text::WideToAnsi(AppFolder().wstring()) + file, titles));
        EXPECT_TRUE(titles.empty());
    }
}

TEST_F(ReaderFixture, FlashLoginTakesItsPathAsGiven) {
    std::map<std::wstring, std::wstring> titles;
    ASSERT_TRUE(store_.ParseFlashLogin(
        nqx::text::WideToAnsi((AppFolder() / L"common\\FlashLogin.xml").wstring()), titles));
    EXPECT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[L"shop.example.net"], L"示例商城");

    // A relative path is taken from the current folder, not from the application folder.
    nqx::test::TempFolder cwd;
    nqx::test::WriteFileBytes(cwd.path() / L"names.xml",
                              "<L><E name=\"n\" title=\"first\"/><E name=\"n\" title=\"second\"/></L>");
    // The previous folder is restored before any ASSERT below, so a failure cannot leave the whole
    // test process in the temporary folder.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(cwd.path().c_str()));
    bool read = store_.ParseFlashLogin("names.xml", titles);
    // titles held three entries from the first read, yet now holds only "n". So the reader clears
    // its output, and of two equal names the first title wins.
    std::map<std::wstring, std::wstring> fromCwd = titles;
    std::map<std::wstring, std::wstring> unused;
    // Relative names are not looked up beside the program, so this read fails while the current
    // folder is elsewhere.
    bool besideProgram = store_.ParseFlashLogin("common\\FlashLogin.xml", unused);
    ::SetCurrentDirectoryW(previous);
    ASSERT_TRUE(read);
    EXPECT_EQ(fromCwd, (std::map<std::wstring, std::wstring>{{L"n", L"first"}}));
    EXPECT_FALSE(besideProgram);
}
