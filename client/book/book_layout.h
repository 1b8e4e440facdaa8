// Where the book page's controls lie, in pixels relative to the main window's page origin.
#pragma once

#include "book_resource.h"

namespace book {

struct PagePlace {
    int id;
    int x, y, cx, cy;
    bool absoluteX;  // x counts from the main window's left edge, not from the page origin
};

// The entry list alone (note tab); in the item tab it starts right of the category list's line,
// so the two lists do not overlap, and keeps its right edge.
inline constexpr PagePlace kEntriesAlone{IDC_BOOK_ENTRIES, 161, 240, 414, 352, false};
inline constexpr PagePlace kEntriesBesideCatalogs{IDC_BOOK_ENTRIES, 208, 240, 367, 352, false};

// The tab buttons, picture buttons and key buttons take their size from one frame of their
// pictures, which are drawn to these sizes.
inline constexpr PagePlace kPagePlaces[] = {
    {IDC_BOOK_TAB_ITEMS, 10, 155, 150, 35, false},
    {IDC_BOOK_TAB_NOTES, 160, 155, 150, 35, false},
    {IDC_BOOK_SEARCH, 693, 203, 22, 19, false},
    {IDC_BOOK_SEARCH_EDIT, 735, 204, 160, 18, true},
    {IDC_BOOK_LINE_LONG, 40, 230, 820, 1, false},
    {IDC_BOOK_LINE_FULL, 0, 230, 900, 1, false},
    {IDC_BOOK_LINE_DETAILS, 583, 240, 1, 350, false},
    {IDC_BOOK_LINE_CATALOGS, 207, 240, 1, 350, false},
    {IDC_BOOK_ADD, 20, 202, 52, 30, false},
    {IDC_BOOK_RENAME_CATALOG, 111, 202, 52, 30, false},
    {IDC_BOOK_EDIT, 586, 570, 157, 30, false},
    {IDC_BOOK_DELETE, 744, 570, 105, 30, false},
    kEntriesAlone,
    {IDC_BOOK_CATALOGS, 10, 240, 196, 352, false},
    {IDC_BOOK_LABEL_TITLE, 595, 270, 75, 20, false},
    {IDC_BOOK_DETAIL_TITLE, 640, 270, 150, 20, false},
    {IDC_BOOK_LABEL_CATALOG, 595, 305, 75, 20, false},
    {IDC_BOOK_DETAIL_CATALOG, 640, 305, 150, 20, false},
    {IDC_BOOK_LABEL_ACCOUNT, 595, 340, 75, 20, false},
    {IDC_BOOK_DETAIL_ACCOUNT, 640, 340, 260, 20, false},
    {IDC_BOOK_LABEL_PASSWORD, 595, 375, 75, 20, false},
    {IDC_BOOK_DETAIL_PASSWORD, 640, 375, 150, 20, false},
    {IDC_BOOK_LABEL_TEXT, 595, 410, 75, 20, false},
    {IDC_BOOK_DETAIL_TEXT, 640, 405, 240, 140, false},
    // The revision date's row, under the page keys, with its label in the labels' column.
    {IDC_BOOK_LABEL_DATE, 595, 548, 75, 20, false},
    {IDC_BOOK_DETAIL_DATE, 670, 548, 210, 20, false},
    {IDC_BOOK_KEY_FRAME, 590, 430, 42, 120, false},
    {IDC_BOOK_PAGE_UP, 595, 440, 75, 20, false},
    {IDC_BOOK_PAGE_DOWN, 595, 480, 75, 20, false},
    {IDC_BOOK_TIPS, 603, 520, 75, 20, false},
    {IDC_BOOK_CHANGE_PASSWORD, 800, 375, 80, 20, false},
};

}  // namespace book
