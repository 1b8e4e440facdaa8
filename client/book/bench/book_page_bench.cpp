// Figures of the password-book page with 500 items on a virtual token inside this process: the
// enumeration alone, then from the enumeration's answer to both lists drawn, and the search per
// keystroke with the page redrawn.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "PrefstoreAPI.h"
#include "book_page.h"
#include "client_globals.h"
#include "testsupport/virtual_tokens.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int wmain() {
    // The virtual token runs inside the process and confirms every key press by itself, so the
    // fill loop's key waits end without anyone at a device.
    nqx::vtoken::test::VirtualTokens tokens;
    nqx::vtoken::test::AttachedToken& token = tokens.Add();
    token.token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    // No device found, or a failing enumeration, ends the bench with exit code 1.
    if (EnumVXDevices(&list, &count) != 0 || count == 0) return 1;
    DeviceContext::Instance().SetHandle(
        OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr));
    // The opened handle is read back through g_hDevice, which every later token call here uses.
    if (g_hDevice == NQLCOMM_NO_DEVICE) return 1;
    DeviceContext::Instance().SetNewGeneration(true);
    for (int i = 0; i < 500; ++i) {
        const std::string title = "site-" + std::to_string((i * 7919) % 1000);
        const std::string catalog = "category" + std::to_string(i % 20);
        // An add may wait for the key; dev_getResponse is polled until the status is no longer
        // TOKEN_STATUS_WAIT_KEY, and any final status but OK stops the bench, printing it in hex.
        TOKEN_STATUS s = dev_addSecurityBook(g_hDevice, title.c_str(), "", "me", "", 0, catalog.c_str(), 0);
        while (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
        if (s != TOKEN_STATUS_OK) {
            std::printf("filling the token failed: 0x%08X\n", s);
            return 1;
        }
    }

    constexpr int kRounds = 10;
    tagSECURITYBOOK_ITEM* items = nullptr;
    uint32_t n = 0;
    auto start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        // The previous round's block is freed before the next enumeration, so only the last block
        // survives; the page copies it and it is freed at the end.
        if (items) FreeDLLMemory(items);
        items = nullptr;
        dev_enumSecurityBook(g_hDevice, &items, &n);
    }
    // n is the count from the last round's enumeration.
    std::printf("enumeration of %u items: %.3f ms\n", n, Ms(Clock::now() - start) / kRounds);

    start = Clock::now();
    // One hundred polls are averaged, as one is too short to time alone.
    for (int r = 0; r < 100; ++r) dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
    std::printf("one poll of the token's key wait (every selection on this generation): %.3f ms\n",
                Ms(Clock::now() - start) / 100);

    // A visible 920 × 480 popup gives the page a real parent, so its painting actually happens and
    // can be timed.
    HWND host = ::CreateWindowExW(0, L"STATIC", L"Norqix", WS_POPUP | WS_VISIBLE, 0, 0, 920, 480, nullptr,
                                  nullptr, nullptr, nullptr);
    CBookPage page(DeviceContext::Instance());
    if (!page.Create(CWnd::FromHandle(host))) return 1;
    page.ShowWindow(SW_SHOW);
    Clock::duration entered{};
    for (int r = 0; r < kRounds; ++r) {
        // Each round starts from a page that shows nothing, as the reload leaves it while the wait
        // dialog runs: no rows and, as on the first entry, no columns.
        page.m_listEntries.SendMessage(LVM_SETITEMCOUNT, 0, 0);
        page.m_listCatalogs.SendMessage(LVM_SETITEMCOUNT, 0, 0);
        // Removes column 0 until DeleteColumn fails, which leaves the list with no columns at all.
        while (page.m_listEntries.DeleteColumn(0)) {
        }
        // The emptied page is painted before the clock starts, so clearing it is not counted.
        page.UpdateWindow();
        start = Clock::now();
        // What the tab entry does once the wait dialog hands over the answer.
        page.m_book = book::CopyRecords(items, n);
        page.m_bReloadBook = false;
        page.EnterItemTab();
        // The UpdateWindow calls paint the page and both lists now instead of later, which puts
        // their drawing inside the measured time.
        page.UpdateWindow();
        page.m_listCatalogs.UpdateWindow();
        page.m_listEntries.UpdateWindow();
        entered += Clock::now() - start;
    }
    std::printf("%zu items, enumeration answer to both lists drawn: %.3f ms (target < 100 ms)\n",
                page.m_book.size(), Ms(entered) / kRounds);

    const std::wstring typed = L"site-12";
    start = Clock::now();
    size_t rows = 0;
    Clock::duration searchOnly{}, slowest{}, changing{};
    int changes = 0;
    for (int r = 0; r < kRounds; ++r) {
        for (size_t k = 1; k <= typed.size(); ++k) {
            // A copy of the shown rows before the keystroke, to tell afterwards whether the
            // keystroke changed them.
            const book::Records before = page.m_bookShown;
            const auto keystroke = Clock::now();
            page.m_editSearch.SetWindowText(typed.substr(0, k).c_str());
            // Setting the text is outside searchOnly; only Search, with its first-row selection,
            // falls between these two clock readings.
            const auto searched = Clock::now();
            page.Search();
            searchOnly += Clock::now() - searched;
            page.m_listEntries.UpdateWindow();
            page.UpdateWindow();  // the search field and the details too
            const auto took = Clock::now() - keystroke;
            slowest = std::max(slowest, took);
            // Only keystrokes that change the shown rows add to changing; the rest cost a
            // keystroke with nothing new to list.
            if (!book::SameRecords(before, page.m_bookShown)) {
                changing += took;
                ++changes;
            }
            rows += page.m_bookShown.size();
        }
    }
    std::printf(
        "search as you type over %zu items, page redrawn: %.3f ms per keystroke (target < 5 ms; %zu rows)\n",
        page.m_book.size(), Ms(Clock::now() - start) / (kRounds * typed.size()), rows / kRounds);
    std::printf("  of which the search and the selection of the first row: %.3f ms\n",
                Ms(searchOnly) / (kRounds * typed.size()));
    // With no changing keystroke the average is reported as 0.0 instead of dividing by zero.
    std::printf("  keystrokes that change the rows (%d of %zu): %.3f ms each; slowest keystroke: %.3f ms\n",
                changes, kRounds * typed.size(), changes ? Ms(changing) / changes : 0.0, Ms(slowest));
    // The page goes before its host window; then the enumeration block is freed and the device
    // closed.
    page.DestroyWindow();
    ::DestroyWindow(host);
    if (items) FreeDLLMemory(items);
    CloseVXDevice(g_hDevice);
    return 0;
}
