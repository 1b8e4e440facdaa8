// The password book's lists as the main window keeps them: the records NQLComm returns, their
// distinct categories, the category and title filters, the sort orders and the cell texts of the
// owner-data lists. Texts of a record are always read bounded by their fields.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "NQLComm.h"

namespace book {

using Records = std::vector<tagSECURITYBOOK_ITEM>;

inline constexpr wchar_t kAllData[] = L"全部数据";
inline constexpr wchar_t kDefaultCatalog[] = L"默认分类";
inline constexpr wchar_t kCloudTitle[] = L"Norq云";
inline constexpr wchar_t kProtectedContent[] = L"<受保护内容，请在Norqal中查看>";

// The text of a fixed field up to its terminator or its end.
template <size_t N>
std::wstring FieldText(const wchar_t (&field)[N]) {
    return std::wstring(field, wcsnlen(field, N));
}

// The same without a copy.
template <size_t N>
std::wstring_view FieldView(const wchar_t (&field)[N]) {
    return std::wstring_view(field, wcsnlen(field, N));
}

// A bounded copy into a fixed field, always terminated.
template <size_t N>
void SetField(wchar_t (&field)[N], const std::wstring& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = L'\0';
}

// Copies NQLComm's block into a list (the caller still releases the block).
Records CopyRecords(const tagSECURITYBOOK_ITEM* block, uint32_t count);

// Categories: "全部数据" (identifier -1) first, then "默认分类", then by name in UTF-16 units.
bool CatalogBefore(const tagSECURITYBOOK_ITEM& a, const tagSECURITYBOOK_ITEM& b);
// Items and notes: "Norq云" first, then by title in UTF-16 units.
bool EntryBefore(const tagSECURITYBOOK_ITEM& a, const tagSECURITYBOOK_ITEM& b);

struct Catalogs {
    Records distinct;  // identifier and name of each category of the items, sorted
    Records view;      // "全部数据" then the distinct categories, sorted
};
Catalogs BuildCatalogs(const Records& items);

// The entries whose title contains the text (case-sensitive; all when empty), sorted.
Records SearchTitles(const Records& entries, const std::wstring& text);
// The same as pointers into `entries`, for a caller that copies only what changed.
using Rows = std::vector<const tagSECURITYBOOK_ITEM*>;
Rows SearchTitleRows(const Records& entries, const std::wstring& text);
Records CopyRows(const Rows& rows);
// Whether the rows hold the same records as the list, byte for byte, in the same order.
bool SameRows(const Rows& rows, const Records& records);
// The items of a category ("全部数据": all), sorted.
Records FilterCatalog(const Records& items, const std::wstring& catalog);
// Whether two lists hold the same records byte for byte, in the same order.
bool SameRecords(const Records& a, const Records& b);
// Number of items shown beside a category.
int CountInCatalog(const Records& items, const std::wstring& catalog);

// "%02d/%02d/%02d %02d:%02d" in local time; empty when the time cannot be converted.
std::wstring FormatModified(int32_t modified);
// A category cut to 8 characters followed by "..." when longer.
std::wstring ShortCatalog(const std::wstring& name);
// "[%d]" above 9, else "[0%d]".
std::wstring CountText(int count);

enum class ListKind { kItems3, kItems2, kNotes, kCatalogs };
struct Cell {
    std::wstring text;
    int style = 0;  // 9 date, 10 category or count, 11 note content
};
// The cell of a row; the text is empty beyond the list (row out of range) or an unknown column.
Cell CellText(ListKind kind, const Records& rows, size_t row, int column, bool newGeneration,
              const Records* allItems = nullptr);

// Whether a message is the Enter key that runs the search (a key press, not any message whose
// wParam happens to be 13).
inline bool IsSearchKey(const MSG& msg) {
    return msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN;
}

// Removes the first record with the title; false when none has it.
bool RemoveFirstTitled(Records& entries, const std::wstring& title);
// The first record with the title, or null.
tagSECURITYBOOK_ITEM* FindFirstTitled(Records& entries, const std::wstring& title);
// Gives every item of the category the new name and the time.
int RenameCatalog(Records& items, const std::wstring& oldName, const std::wstring& newName, int32_t now);

}  // namespace book
