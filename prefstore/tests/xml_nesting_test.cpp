// Deeply nested XML in the files that the data folder or the program folder hold: every reader
// fails cleanly with its usual failure result instead of overflowing the stack, and no file is
// changed. The data folder can be restored from an archive, so such files can come from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "prefstore.h"
#include "account_store.h"
#include "files/program_folder.h"
#include "fake_cipher.h"
#include "file_text.h"
#include "temp_folder.h"
#include "text/code_page.h"

namespace pf = nqx::prefstore;
namespace fs = std::filesystem;

namespace {

// Elements opened one inside the other and never closed, as in the files that crashed the readers.
std::string Nested(const std::string& root, int depth) {
    std::string xml = "<" + root + ">";
    for (int i = 0; i < depth; ++i) xml += "<a>";
    return xml;
}

// And the same nesting properly closed: well-formed, but still far deeper than any file of ours.
std::string NestedAndClosed(const std::string& root, int depth) {
    std::string xml = Nested(root, depth);
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml + "</" + root + ">";
}

TEST(XmlNesting, AccountStoreRefusesDeepNestingAndChangesNothing) {
    for (const std::string& xml : {Nested("Websites", 7000), NestedAndClosed("Websites", 7000)}) {
        nqx::test::TempFolder folder;
        const std::wstring path = folder / L"NQX.xml";
        nqx::test::WriteFileBytes(path, xml);
        nqx::test::FakeCipher cipher;
        pf::AccountStore store(path, cipher);

        std::map<std::wstring, std::wstring> accounts;
        EXPECT_FALSE(store.GetLoginAccounts("example.com", accounts));
        EXPECT_TRUE(accounts.empty());
        std::vector<std::string> values;
        store.GetAccountList("example.com", "TTTT_user", values);
        EXPECT_TRUE(values.empty());
        EXPECT_FALSE(store.WriteWebSite("example.com", "Example", {{"TTTT_user", "alice01"}}));
        EXPECT_FALSE(store.SaveLoginAccount("example.com", "alice01", "x"));
        EXPECT_FALSE(store.DelWebSite("example.com"));
        EXPECT_EQ(nqx::test::ReadFileBytes(path), xml) << "the file stays as it is";
    }
}

TEST(XmlNesting, ResConfigRefusesDeepNesting) {
    const std::wstring folder = L"prefstore_nesting_" + std::to_wstring(::GetCurrentProcessId());
    const fs::path app = nqx::files::ModuleFolder();
    Prefstore store;
    for (const std::string& xml : {Nested("ResConfig", 10000), NestedAndClosed("ResConfig", 10000)}) {
        nqx::test::WriteFileBytes(app / folder / L"ResConfig.xml", xml);
        RESCOMM config{};
        EXPECT_FALSE(store.GetResConfig(nqx::text::WideToAnsi(folder) + "\\ResConfig.xml", config));
        EXPECT_FALSE(store.IsShowIcon());
    }
    std::error_code ignored;
    fs::remove_all(app / folder, ignored);
}

}  // namespace
