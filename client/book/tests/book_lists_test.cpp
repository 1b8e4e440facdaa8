// The book's lists: the sort orders, the categories, search and filter, and the cell texts,
// including records whose texts fill their fields without a terminator.
#include <gtest/gtest.h>

#include <cstring>

#include "book_lists.h"

namespace {

using book::Records;

// Builds a zeroed record and fills only the title, catalog, catalog id and modified time, so every
// other field compares equal between rows made here.
tagSECURITYBOOK_ITEM Item(const wchar_t* title, const wchar_t* catalog = L"", int32_t id = 0,
                          int32_t time = 0) {
    tagSECURITYBOOK_ITEM r{};
    book::SetField(r.szTitle, title);
    book::SetField(r.szCatalog, catalog);
    r.nCatalogId = id;
    r.tModified = time;
    return r;
}

// Keeps the rows' order, so the tests below check order as well as content.
std::vector<std::wstring> Titles(const Records& rows) {
    std::vector<std::wstring> out;
    for (const auto& r : rows) out.push_back(book::FieldText(r.szTitle));
    return out;
}

TEST(BookLists, SortOrders) {
    const Records items = {Item(L"zeta"), Item(L"Norq云"), Item(L"Alpha"), Item(L"alpha"), Item(L"中文")};
    // An empty search gives back every item, and this pins the order it returns them in.
    EXPECT_EQ(Titles(book::SearchTitles(items, L"")),
              (std::vector<std::wstring>{L"Norq云", L"Alpha", L"alpha", L"zeta", L"中文"}));

    // The two "work" rows, both id 10002, collapse into one entry, and the view puts an extra
    // first row with id -1 ahead of the three distinct catalogs, so four names come back.
    const Records catalogs = book::BuildCatalogs({Item(L"a", L"work", 10002), Item(L"b", L"默认分类", 0),
                                                  Item(L"c", L"Bank", 10001), Item(L"d", L"work", 10002)})
                                 .view;
    std::vector<std::wstring> names;
    for (const auto& c : catalogs) names.push_back(book::FieldText(c.szCatalog));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"全部数据", L"默认分类", L"Bank", L"work"}));
    EXPECT_EQ(catalogs[0].nCatalogId, -1);
    EXPECT_EQ(catalogs[3].nCatalogId, 10002);
}

TEST(BookLists, SearchAndFilter) {
    const Records items = {Item(L"mail-work", L"work"), Item(L"Mail-home", L"home"), Item(L"bank", L"home")};
    // "Mail-home" is left out, so this pins a search that tells case apart.
    EXPECT_EQ(Titles(book::SearchTitles(items, L"mail")), (std::vector<std::wstring>{L"mail-work"}));
    EXPECT_TRUE(book::SearchTitles(items, L"nothing").empty());
    EXPECT_EQ(Titles(book::FilterCatalog(items, L"home")),
              (std::vector<std::wstring>{L"Mail-home", L"bank"}));
    // kAllData selects every item whatever its catalog.
    EXPECT_EQ(book::FilterCatalog(items, book::kAllData).size(), 3u);
    EXPECT_EQ(book::CountInCatalog(items, L"home"), 2);
}

// SameRecords tells rows apart by their modified time and by their order, not just by their
// titles; two empty lists count as the same.
TEST(BookLists, SameRecordsTellsAnyChangeOfARow) {
    const Records shown = {Item(L"bank", L"money", 2, 100), Item(L"mail", L"work", 1, 200)};
    Records other = shown;
    EXPECT_TRUE(book::SameRecords(shown, other));
    EXPECT_TRUE(book::SameRecords({}, {}));
    other[1].tModified = 201;  // edited: same title, new time
    EXPECT_FALSE(book::SameRecords(shown, other));
    EXPECT_FALSE(book::SameRecords(shown, {shown[1], shown[0]})) << "order";
    EXPECT_FALSE(book::SameRecords(shown, {shown[0]}));
    EXPECT_FALSE(book::SameRecords({}, shown));

    // The search's rows against the list drawn from them.
    Records items = {shown[1], shown[0]};
    // The items are given in reverse, yet the unfiltered search rows match `shown`, which has bank
    // before mail, so the search sorts them by title.
    const book::Rows rows = book::SearchTitleRows(items, L"");
    EXPECT_TRUE(book::SameRows(rows, shown));
    EXPECT_TRUE(book::SameRecords(book::CopyRows(rows), shown));
    EXPECT_FALSE(book::SameRows(book::SearchTitleRows(items, L"mail"), shown));
    // Rows built after the source changes carry the new time and so no longer match.
    items[0].tModified = 201;
    EXPECT_FALSE(book::SameRows(book::SearchTitleRows(items, L""), shown));
    EXPECT_TRUE(book::SameRows({}, {}));
}

// Column 1 cuts the nine-character catalog to eight characters plus "...", column 2 is the date
// with style 9, and a row index past the end gives an empty cell.
TEST(BookLists, CellTexts) {
    Records items = {Item(L"mail", L"一二三四五六七八九", 10001, 0)};
    // 86400 * 400 is 400 days after the epoch, so only the length is checked, because the hour
    // depends on the zone.
    const std::wstring date = book::FormatModified(86400 * 400);
    ASSERT_EQ(date.size(), 14u);  // "71/02/05 hh:mm" in some zone
    items[0].tModified = 86400 * 400;
    EXPECT_EQ(book::CellText(book::ListKind::kItems3, items, 0, 1, false).text, L"一二三四五六七八...");
    EXPECT_EQ(book::CellText(book::ListKind::kItems3, items, 0, 2, false).text, date);
    EXPECT_EQ(book::CellText(book::ListKind::kItems3, items, 0, 2, false).style, 9);
    EXPECT_TRUE(book::CellText(book::ListKind::kItems3, items, 1, 0, false).text.empty());  // beyond the list

    Records notes = {Item(L"note")};
    book::SetField(notes[0].szText, L"secret");
    // The content shows only while the fifth argument is false and nProtect is not 2; either one
    // replaces it with kProtectedContent.
    EXPECT_EQ(book::CellText(book::ListKind::kNotes, notes, 0, 1, false).text, L"secret");
    EXPECT_EQ(book::CellText(book::ListKind::kNotes, notes, 0, 1, true).text, book::kProtectedContent);
    notes[0].nProtect = 2;
    EXPECT_EQ(book::CellText(book::ListKind::kNotes, notes, 0, 1, false).text, book::kProtectedContent);

    // Even an empty book yields the all-data row, whose count column counts every one of the
    // passed items: one item gives "[01]", and CountText pads to two digits.
    const Records view = book::BuildCatalogs({}).view;
    EXPECT_EQ(book::CellText(book::ListKind::kCatalogs, view, 0, 1, false, &items).text, L"[01]");
    EXPECT_EQ(book::CountText(0), L"[00]");
    EXPECT_EQ(book::CountText(12), L"[12]");
}

TEST(BookLists, UnconvertibleDateGivesAnEmptyCell) {
    // Negative times, up to INT32_MIN, give no text rather than a date before the epoch.
    for (int32_t t : {-1, INT32_MIN, -86400 * 365}) EXPECT_TRUE(book::FormatModified(t).empty()) << t;
}

TEST(BookLists, TextsAreReadWithinTheirFields) {
    tagSECURITYBOOK_ITEM r;
    // FieldText stops at the end of each array, so the lengths are the fields' sizes rather than a
    // read running on into the next field.
    std::memset(&r, 0x41, sizeof r);  // 'AA' in every unit, no terminator anywhere
    EXPECT_EQ(book::FieldText(r.szTitle).size(), 15u);
    EXPECT_EQ(book::FieldText(r.szCatalog).size(), 15u);
    EXPECT_EQ(book::FieldText(r.szText).size(), 129u);
    const Records rows = {r};
    EXPECT_EQ(book::CellText(book::ListKind::kItems3, rows, 0, 0, false).text.size(), 15u);
}

TEST(BookLists, EditsActOnTheFirstOfTwoEqualTitles) {
    Records items = {Item(L"same", L"a"), Item(L"same", L"b"), Item(L"other", L"a")};
    EXPECT_EQ(book::FieldText(book::FindFirstTitled(items, L"same")->szCatalog), L"a");
    // After the first "same" is removed, index 0 holds the catalog "b" row and index 1 the "other"
    // row; renaming "a" then touches that one row, stamps it with time 5 and returns 1.
    EXPECT_TRUE(book::RemoveFirstTitled(items, L"same"));
    EXPECT_EQ(book::FieldText(items[0].szCatalog), L"b");
    EXPECT_FALSE(book::RemoveFirstTitled(items, L"missing"));
    EXPECT_EQ(book::RenameCatalog(items, L"a", L"alpha", 5), 1);
    EXPECT_EQ(book::FieldText(items[1].szCatalog), L"alpha");
    EXPECT_EQ(items[1].tModified, 5);
}

TEST(BookLists, SearchRunsOnTheEnterKeyOnly) {
    // Only a key-down of VK_RETURN counts; the matching WM_CHAR, the key-up and any other message
    // carrying 13 do not.
    EXPECT_TRUE(book::IsSearchKey(MSG{nullptr, WM_KEYDOWN, VK_RETURN, 0, 0, {}}));
    EXPECT_FALSE(book::IsSearchKey(MSG{nullptr, WM_CHAR, 13, 0, 0, {}}));
    EXPECT_FALSE(book::IsSearchKey(MSG{nullptr, WM_SETFONT, 13, 0, 0, {}}));
    EXPECT_FALSE(book::IsSearchKey(MSG{nullptr, WM_KEYUP, VK_RETURN, 0, 0, {}}));
}

}  // namespace
