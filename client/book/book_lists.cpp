/*
 * Turns the token's enumeration block of tagSECURITYBOOK_ITEM records into the book's lists:
 * copied records, the catalog list, title search, catalog filters and the text of each list cell.
 * Searching and filtering collect Rows, pointers into a Records vector, sort those and copy the
 * records out only at the end; such pointers hold only while that vector is unchanged. Categories
 * sort with the all-data row (id -1) first, then the default catalog, then by name; entries sort
 * with the cloud title first, then by title. Removing and renaming work in place on a Records
 * vector by title or catalog name.
 */
#include "book_lists.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <utility>

namespace book {

namespace {

// A plain code-unit comparison, not a locale order: "Zoo" sorts before "apple".
int CompareField(std::wstring_view a, std::wstring_view b) {
    return a.compare(b);  // UTF-16 code units
}

// Sorts through pointers: a record is 662 bytes, too big to swap around.
template <class Before>
Rows SortedRows(Rows rows, Before before) {
    // std::sort is not stable, so records with equal titles may come out in any order.
    std::sort(rows.begin(), rows.end(), [&](const auto* a, const auto* b) { return before(*a, *b); });
    return rows;
}

}  // namespace

Records CopyRecords(const tagSECURITYBOOK_ITEM* block, uint32_t count) {
    // A null block or a zero count gives an empty vector.
    if (!block || count == 0) return {};
    return Records(block, block + count);
}

bool CatalogBefore(const tagSECURITYBOOK_ITEM& a, const tagSECURITYBOOK_ITEM& b) {
    const bool aAll = a.nCatalogId == -1, bAll = b.nCatalogId == -1;
    // The all-data row comes before any other; two all-data rows fall through to the name
    // comparison.
    if (aAll != bAll) return aAll;
    const std::wstring_view an = FieldView(a.szCatalog), bn = FieldView(b.szCatalog);
    const bool aDefault = an == kDefaultCatalog, bDefault = bn == kDefaultCatalog;
    if (aDefault != bDefault) return aDefault;
    return CompareField(an, bn) < 0;
}

bool EntryBefore(const tagSECURITYBOOK_ITEM& a, const tagSECURITYBOOK_ITEM& b) {
    const std::wstring_view at = FieldView(a.szTitle), bt = FieldView(b.szTitle);
    const bool aCloud = at == kCloudTitle, bCloud = bt == kCloudTitle;
    if (aCloud != bCloud) return aCloud;
    return CompareField(at, bt) < 0;
}

// distinct keeps each catalog name once, with the id of the first item carrying it; view holds the
// same rows plus the all-data row, which its sort moves to the front.
Catalogs BuildCatalogs(const Records& items) {
    Catalogs out;
    tagSECURITYBOOK_ITEM all{};
    all.nCatalogId = -1;
    SetField(all.szCatalog, kAllData);
    out.view.push_back(all);
    std::vector<std::wstring> seen;
    for (const tagSECURITYBOOK_ITEM& item : items) {
        std::wstring name = FieldText(item.szCatalog);
        // A linear search over the names seen so far; with 500 items in 20 catalogs that is at
        // most 20 comparisons per item.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        tagSECURITYBOOK_ITEM catalog{};
        catalog.nCatalogId = item.nCatalogId;
        SetField(catalog.szCatalog, name);
        out.distinct.push_back(catalog);
        out.view.push_back(catalog);
        seen.push_back(std::move(name));
    }
    std::sort(out.distinct.begin(), out.distinct.end(), CatalogBefore);
    std::sort(out.view.begin(), out.view.end(), CatalogBefore);
    return out;
}

Rows SearchTitleRows(const Records& entries, const std::wstring& text) {
    Rows found;
    found.reserve(entries.size());
    for (const tagSECURITYBOOK_ITEM& entry : entries)
        if (text.empty() || FieldView(entry.szTitle).find(text) != std::wstring_view::npos)
            found.push_back(&entry);
    return SortedRows(std::move(found), EntryBefore);
}

Records CopyRows(const Rows& rows) {
    Records out;
    out.reserve(rows.size());
    for (const tagSECURITYBOOK_ITEM* r : rows) out.push_back(*r);
    return out;
}

Records SearchTitles(const Records& entries, const std::wstring& text) {
    return CopyRows(SearchTitleRows(entries, text));
}

Records FilterCatalog(const Records& items, const std::wstring& catalog) {
    // The all-data catalog lists every item, sorted as an empty search.
    if (catalog == kAllData) return SearchTitles(items, {});
    Rows found;
    for (const tagSECURITYBOOK_ITEM& item : items)
        if (FieldView(item.szCatalog) == catalog) found.push_back(&item);
    return CopyRows(SortedRows(std::move(found), EntryBefore));
}

bool SameRecords(const Records& a, const Records& b) {
    // Whole records are compared byte by byte, including bytes after a field's terminating zero;
    // the empty check keeps memcmp away from the data of empty vectors.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(tagSECURITYBOOK_ITEM)) == 0);
}

// Pairs are compared in order, so the same records in another order count as different.
bool SameRows(const Rows& rows, const Records& records) {
    if (rows.size() != records.size()) return false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::memcmp(rows[i], &records[i], sizeof(tagSECURITYBOOK_ITEM)) != 0) return false;
    return true;
}

int CountInCatalog(const Records& items, const std::wstring& catalog) {
    if (catalog == kAllData) return static_cast<int>(items.size());
    return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const tagSECURITYBOOK_ITEM& item) {
        return FieldView(item.szCatalog) == catalog;
    }));
}

std::wstring FormatModified(int32_t modified) {
    const std::time_t t = modified;
    std::tm local{};
    // A time the C library cannot convert (negative, or beyond its range) shows an empty cell.
    if (localtime_s(&local, &t) != 0) return {};
    wchar_t text[32];
    // Two digits per part: tm_year 123 prints "23" and tm_mon 0 prints "01", giving "yy/mm/dd
    // hh:mm".
    std::swprintf(text, 32, L"%02d/%02d/%02d %02d:%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return text;
}

std::wstring ShortCatalog(const std::wstring& name) {
    // Names longer than 8 code units keep 8 and gain "...": "category10" shows as "category...",
    // while an 8-unit name stays whole.
    return name.size() > 8 ? name.substr(0, 8) + L"..." : name;
}

std::wstring CountText(int count) {
    wchar_t text[16];
    // Counts below ten get a leading zero, so 7 shows as "[07]" and 12 as "[12]".
    std::swprintf(text, 16, count > 9 ? L"[%d]" : L"[0%d]", count);
    return text;
}

Cell CellText(ListKind kind, const Records& rows, size_t row, int column, bool newGeneration,
              const Records* allItems) {
    // A row past the end, and a column the kind does not have, both give an empty Cell.
    if (row >= rows.size()) return {};
    const tagSECURITYBOOK_ITEM& r = rows[row];
    switch (kind) {
        case ListKind::kItems3:
            if (column == 0) return {FieldText(r.szTitle), 0};
            if (column == 1) return {ShortCatalog(FieldText(r.szCatalog)), 10};
            if (column == 2) return {FormatModified(r.tModified), 9};
            break;
        case ListKind::kItems2:
            if (column == 0) return {FieldText(r.szTitle), 0};
            if (column == 1) return {FormatModified(r.tModified), 9};
            break;
        case ListKind::kNotes:
            if (column == 0) return {FieldText(r.szTitle), 0};
            if (column == 1) {
                // On a new-generation token, or when nProtect is 2, the note's text is never shown
                // and kProtectedContent stands in its place.
                if (newGeneration || r.nProtect == 2) return {kProtectedContent, 11};
                return {FieldText(r.szText), 11};
            }
            if (column == 2) return {FormatModified(r.tModified), 9};
            break;
        case ListKind::kCatalogs:
            if (column == 0) return {FieldText(r.szCatalog), 0};
            if (column == 1)
                return {CountText(allItems ? CountInCatalog(*allItems, FieldText(r.szCatalog)) : 0), 10};
            break;
    }
    return {};
}

// Returns the first exact title match as a pointer into entries, valid until the vector changes;
// no match gives nullptr.
tagSECURITYBOOK_ITEM* FindFirstTitled(Records& entries, const std::wstring& title) {
    for (tagSECURITYBOOK_ITEM& entry : entries)
        if (FieldText(entry.szTitle) == title) return &entry;
    return nullptr;
}

bool RemoveFirstTitled(Records& entries, const std::wstring& title) {
    tagSECURITYBOOK_ITEM* found = FindFirstTitled(entries, title);
    if (!found) return false;
    // The pointer is turned into an index for erase; only the first matching entry goes, and later
    // duplicates stay.
    entries.erase(entries.begin() + (found - entries.data()));
    return true;
}

// Every item of oldName takes newName and the time now; the return is how many changed, 0 when
// none matched.
int RenameCatalog(Records& items, const std::wstring& oldName, const std::wstring& newName, int32_t now) {
    int changed = 0;
    for (tagSECURITYBOOK_ITEM& item : items) {
        if (FieldText(item.szCatalog) != oldName) continue;
        SetField(item.szCatalog, newName);
        item.tModified = now;
        ++changed;
    }
    return changed;
}

}  // namespace book
