/*
 * Tests ResolveEntryName, which turns an archive entry name into folder segments and an optional
 * file name, or refuses it with an EntryNameCheck reason and leaves both empty. The tests check
 * splitting on both kinds of slash, one refusal reason for each hostile name, names that only look
 * like parent or device names, and a seeded random search whose accepted results must hold no
 * separator, colon, NUL or segment made only of dots and spaces.
 */
#include "zip/entry_names.h"

#include <random>

#include <gtest/gtest.h>

namespace nqx::client {
namespace {

TEST(EntryNames, SplitsNamesIntoFoldersAndAFile) {
    // The backslash splits segments just as the slash does, and non-ASCII segments come back
    // unchanged.
    const EntryPath file = ResolveEntryName(L"Norqal/子目录\\文件.txt");
    ASSERT_EQ(file.check, EntryNameCheck::kOk);
    EXPECT_EQ(file.folders, (std::vector<std::wstring>{L"Norqal", L"子目录"}));
    EXPECT_EQ(file.file, L"文件.txt");

    // A trailing slash makes the name a folder, so every segment goes to folders and file stays
    // empty.
    const EntryPath folder = ResolveEntryName(L"Norqal/空/");
    ASSERT_EQ(folder.check, EntryNameCheck::kOk);
    EXPECT_EQ(folder.folders, (std::vector<std::wstring>{L"Norqal", L"空"}));
    EXPECT_TRUE(folder.file.empty());

    // The "." segment and the empty segment between the two slashes are dropped, while ".hidden"
    // is kept because it has characters other than dots.
    const EntryPath dotted = ResolveEntryName(L"./a//b/.hidden");
    ASSERT_EQ(dotted.check, EntryNameCheck::kOk);
    EXPECT_EQ(dotted.folders, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(dotted.file, L".hidden");
}

TEST(EntryNames, RefusesNamesThatLeaveTheTargetFolder) {
    struct Case {
        std::wstring name;
        EntryNameCheck check;
    };
    // Each name maps to exactly one reason. "./" leaves nothing and counts as empty. A colon
    // anywhere, even after a file name, is reported as kDrive. Segments of dots with trailing
    // spaces, or of three dots, count as parents. The NUL case is built with an explicit length so
    // the string keeps the NUL.
    const Case cases[] = {
        {L"", EntryNameCheck::kEmpty},
        {L"./", EntryNameCheck::kEmpty},
        {L"/etc/passwd", EntryNameCheck::kAbsolute},
        {L"\\Windows\\win.ini", EntryNameCheck::kAbsolute},
        {L"C:/Windows/win.ini", EntryNameCheck::kDrive},
        {L"c:win.ini", EntryNameCheck::kDrive},
        {L"a/file.txt:stream", EntryNameCheck::kDrive},
        {L"../evil.txt", EntryNameCheck::kParent},
        {L"..\\evil.txt", EntryNameCheck::kParent},
        {L"a/../../evil.txt", EntryNameCheck::kParent},
        {L"a/..", EntryNameCheck::kParent},
        {L"a/.. /evil.txt", EntryNameCheck::kParent},
        {L"a/.../evil.txt", EntryNameCheck::kParent},
        {std::wstring(L"a\0/../x", 7), EntryNameCheck::kBadCharacter},
        {L"data/CON", EntryNameCheck::kDeviceName},
        {L"data/aux.txt", EntryNameCheck::kDeviceName},
        {L"data/NUL .auv", EntryNameCheck::kDeviceName},
        {L"data/Com1 . .", EntryNameCheck::kDeviceName},
        {L"LPT3/x.txt", EntryNameCheck::kDeviceName},
        {L"a/conin$.log", EntryNameCheck::kDeviceName},
        {L"a/COM\u00B9.txt", EntryNameCheck::kDeviceName},
        {L"nul/", EntryNameCheck::kDeviceName},
    };
    for (const Case& c : cases) {
        const EntryPath path = ResolveEntryName(c.name);
        // Narrowing each wide character to char only reads well for the ASCII names that make up
        // most cases.
        EXPECT_EQ(path.check, c.check) << std::string(c.name.begin(), c.name.end());
        // A refusal must never hand back a partial path.
        EXPECT_TRUE(path.folders.empty() && path.file.empty());
    }
}

TEST(EntryNames, KeepsNamesThatOnlyLookLikeParents) {
    // Device names are matched only as a whole stem: "com10", "console.txt" and "x.con" pass.
    for (const wchar_t* name : {L"..a", L"a..", L"a/..b/c", L"...txt", L"console.txt", L"a/nul_x", L"com10",
                                L"x.con", L"lpt/aux_"}) {
        EXPECT_EQ(ResolveEntryName(name).check, EntryNameCheck::kOk) << std::wstring(name).size();
    }
}

// Random names built from the characters that matter: whatever is accepted must be segments that
// cannot leave the folder they are joined to.
TEST(EntryNames, AcceptedRandomNamesNeverHoldAWayOut) {
    constexpr int kNames = 20000;
    // The explicit length 8 keeps the NUL in the alphabet.
    const std::wstring alphabet(L"./\\: a\0名", 8);
    // A fixed seed makes every run try the same 20000 names.
    std::mt19937 random(9);
    int accepted = 0;
    for (int n = 0; n < kNames; ++n) {
        // Lengths run from 0 to 11, so empty names are tried too.
        std::wstring name(random() % 12, L' ');
        for (wchar_t& c : name) c = alphabet[random() % alphabet.size()];
        const EntryPath path = ResolveEntryName(name);
        if (path.check != EntryNameCheck::kOk) continue;
        ++accepted;
        std::vector<std::wstring> segments = path.folders;
        if (!path.file.empty()) segments.push_back(path.file);
        ASSERT_FALSE(segments.empty());
        for (const std::wstring& segment : segments) {
            ASSERT_FALSE(segment.empty());
            ASSERT_EQ(segment.find_first_of(std::wstring(L"/\\:\0", 4)), std::wstring::npos);
            // Each segment needs at least one character other than a dot or a space.
            ASSERT_NE(segment.find_first_not_of(L". "), std::wstring::npos);
        }
    }
    // Guards against a resolver that refuses everything, which would let the checks above pass
    // without running.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace nqx::client
