// What the main window's tests share to act on the client's dialogs as a person does: a dialog
// found by its caption once a modal run shows it, and the backups of the data folder cleared.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backup/backup_store.h"
#include "test_driver.h"

namespace main_window_test {

inline std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

// A shown dialog of this thread whose title control reads the caption.
inline HWND DialogCaptioned(const std::wstring& caption) {
    struct Search {
        std::wstring caption;
        HWND found = nullptr;
    } search{caption};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (::IsWindowVisible(window) && TextOf(::GetDlgItem(window, 1342)) == s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs fn on the dialog with the caption once it shows, from a timer of whatever loop runs: the
// modal loop of the dialog itself. A dialog that never shows fails the test.
inline void WhenCaptioned(const std::wstring& caption, std::function<void(HWND)> fn, int tries = 200) {
    duitest::RunLater(
        [caption, fn, tries] {
            if (HWND dialog = DialogCaptioned(caption))
                fn(dialog);
            else if (tries > 0)
                WhenCaptioned(caption, fn, tries - 1);
            else
                ADD_FAILURE() << "no dialog showed";
        },
        50);
}

// Every backup of the data folder and its index removed.
inline void RemoveBackups(const std::wstring& folder) {
    nqx::client::BackupStore store(folder);
    for (const tagBACKUPRECORD& record : store.LoadIndex().records)
        store.RemoveBackup(nqx::client::RecordText(record.fileName));
    ::DeleteFileW(store.IndexPath().c_str());
}

}  // namespace main_window_test
