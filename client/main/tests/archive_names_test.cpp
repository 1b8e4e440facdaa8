/*
 * Tests how wide file names become zip entry-name bytes plus a UTF-8 flag, and back. Plain ASCII
 * names keep the flag clear under either encoding, and every name round-trips through
 * FromArchiveName. On Windows, a name the ANSI code page can hold is written in that code page
 * without the flag.
 */
#include "zip/archive_names.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nqx::client {
namespace {

TEST(ArchiveNames, PlainNamesKeepTheFlagClear) {
    for (ArchiveNameEncoding encoding : {ArchiveNameEncoding::kAnsiCodePage, ArchiveNameEncoding::kUtf8}) {
        const ArchiveName name = ToArchiveName(L"Norqal/_backup.auv", encoding);
        EXPECT_EQ(name.bytes, "Norqal/_backup.auv");
        EXPECT_FALSE(name.utf8);
    }
}

TEST(ArchiveNames, EveryNameReadsBackAsItWasWritten) {
    for (const wchar_t* text : {L"café.txt", L"子目录/备份说明.txt", L"emoji 😀.txt", L"ελληνικά"}) {
        for (ArchiveNameEncoding encoding :
             {ArchiveNameEncoding::kAnsiCodePage, ArchiveNameEncoding::kUtf8}) {
            const ArchiveName name = ToArchiveName(text, encoding);
            // This holds for kAnsiCodePage too, even for names no single ANSI code page can
            // represent, so the returned bytes and flag together must always carry the whole name.
            EXPECT_EQ(FromArchiveName(name.bytes, name.utf8), text);
        }
    }
}

#ifdef _WIN32
TEST(ArchiveNames, NamesTheAnsiCodePageHoldsAreWrittenInItWithoutTheFlag) {
    if (::GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
    const std::wstring text = L"café";  // in every Western and Chinese ANSI code page
    char expected[16] = {};
    BOOL usedDefault = FALSE;
    // Builds the expected bytes with the system conversion. Length -1 converts the terminator too,
    // and usedDefault turns true when a character had no exact match, in which case the test skips
    // rather than fails.
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, expected,
                                             sizeof expected, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) GTEST_SKIP() << "code page " << ::GetACP() << " lacks the test name";
    const ArchiveName name = ToArchiveName(text, ArchiveNameEncoding::kAnsiCodePage);
    EXPECT_FALSE(name.utf8);
    EXPECT_EQ(name.bytes, expected);
}
#endif

}  // namespace
}  // namespace nqx::client
