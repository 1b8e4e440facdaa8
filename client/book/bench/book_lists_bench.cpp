// Figures for the book page with 500 items: from the enumeration's records to every visible cell
// text, and the title search per keystroke.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "book_lists.h"

namespace {

// Converts a steady-clock duration to fractional milliseconds, so averages over many rounds keep
// their sub-millisecond part.
double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int wmain() {
    book::Records block(500);
    for (size_t i = 0; i < block.size(); ++i) {
        // Titles are scattered across the rounds' index: i=1 gives "site-919" and i=2 gives
        // "site-838", so insertion order is not title order and the sort in SearchTitles has to
        // reorder them.
        book::SetField(block[i].szTitle, L"site-" + std::to_wstring((i * 7919) % 1000));
        // The i % 20 pairing gives 20 catalogs, "category0" with id 10001 up to "category19" with
        // id 10020, so BuildCatalogs yields 21 view rows with the all-data row.
        book::SetField(block[i].szCatalog, L"category" + std::to_wstring(i % 20));
        block[i].nCatalogId = 10001 + static_cast<int32_t>(i % 20);
        block[i].tModified = 1700000000 + static_cast<int32_t>(i) * 3600;
    }
    using Clock = std::chrono::steady_clock;
    constexpr int kRounds = 50;

    auto start = Clock::now();
    // Characters over all rounds; divided by kRounds it reports one round's total.
    size_t chars = 0;
    for (int r = 0; r < kRounds; ++r) {
        const book::Records items = book::CopyRecords(block.data(), static_cast<uint32_t>(block.size()));
        const book::Catalogs catalogs = book::BuildCatalogs(items);
        const book::Records shown = book::SearchTitles(items, L"");
        for (size_t row = 0; row < shown.size(); ++row)
            for (int column = 0; column < 3; ++column)
                chars += book::CellText(book::ListKind::kItems3, shown, row, column, false).text.size();
        // Each of the 21 catalog rows counts its items by scanning all 500 records, so this column
        // costs more than its few rows suggest.
        for (size_t row = 0; row < catalogs.view.size(); ++row)
            chars +=
                book::CellText(book::ListKind::kCatalogs, catalogs.view, row, 1, false, &items).text.size();
    }
    std::printf("500 items, records to every cell text: %.3f ms (target < 100 ms; %zu chars)\n",
                Ms(Clock::now() - start) / kRounds, chars / kRounds);

    const book::Records items = book::CopyRecords(block.data(), static_cast<uint32_t>(block.size()));
    const std::wstring typed = L"site-12";
    start = Clock::now();
    size_t found = 0;
    // Each round types "site-12" one character at a time, 7 prefix searches, so the time is
    // divided by 50 × 7 = 350 searches.
    for (int r = 0; r < kRounds; ++r)
        for (size_t n = 1; n <= typed.size(); ++n)
            found += book::SearchTitles(items, typed.substr(0, n)).size();
    std::printf("search over 500 items: %.3f ms per keystroke (target < 5 ms; %zu rows)\n",
                Ms(Clock::now() - start) / (kRounds * typed.size()), found / kRounds);
    return 0;
}
