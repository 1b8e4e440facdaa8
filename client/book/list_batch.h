// Changing the page's owner-data lists at the cost of one repaint. Under Wine a list view that
// changes its row count or columns redraws its themed scroll bar and header at once, several
// times per change and a few milliseconds each; a list whose count stays only needs its rows
// drawn again.
#pragma once

#include <cstddef>

#include "afxcmn.h"

// Holds a visible list's drawing while its columns, rows and selection change, and has it
// repainted once when the batch ends. The list view is told nothing (it goes on setting its scroll
// bar and rows) but draws nothing while the window manager takes it as hidden; its frame, with the
// scroll bar, is repainted only when the scroll range or the bars changed.
class ListBatch {
public:
    explicit ListBatch(CListCtrl& list);
    ListBatch(const ListBatch&) = delete;
    ListBatch& operator=(const ListBatch&) = delete;
    ~ListBatch();

private:
    struct Bars {
        LONG_PTR style = 0;
        SCROLLINFO vertical{};
        SCROLLINFO horizontal{};
        bool operator==(const Bars& other) const;
    };
    Bars Read() const;

    CListCtrl& list_;
    bool visible_ = false;
    Bars before_;
};

// Gives an owner-data list its row count and has its rows drawn again from the page's records;
// the scroll bar is touched only when the count changes.
void ShowRows(CListCtrl& list, size_t count);
