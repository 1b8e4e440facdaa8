// The main window's RegCallBack: pages, text conversions and the backup key. The cloud-account
// operations are in main_dlg_account.cpp, the token's own in main_dlg_device_ops.cpp.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>

#include "client_globals.h"
#include "main_dlg.h"
#include "product_popups.h"

namespace {

void __cdecl RunFunction(void* function) {
    (*static_cast<std::function<void()>*>(function))();
}

}  // namespace

// Page switches, token reopening and window changes happen on the window's own thread: a call
// from a worker thread is handed over and waited for.
static void OnWindowThread(ThreadHandler* handler, std::function<void()> work) {
    if (handler && handler->HasWindow()) {
        handler->Invoke(&RunFunction, &work);
    } else {
        work();
    }
}

void CNQLClientDlg::SwitchPage(int page) {
    OnWindowThread(m_handler.get(), [this, page] {
        HidePage(m_nCurPage);
        m_nCurPage = page;
        ShowPage(page);
    });
}

void CNQLClientDlg::ShowQuickLoginPage() {
    SwitchPage(kPageQuickLogin);
}

void CNQLClientDlg::ShowBindLoginPage(std::wstring tips) {
    SwitchPage(kPageBindLogin);
    if (m_pBindDlg) m_pBindDlg->SetAccountTips(tips);
}

bool CNQLClientDlg::IsAsciiString(std::wstring text) {
    for (wchar_t c : text)
        if (static_cast<unsigned>(c) > 127) return false;
    return true;
}

std::string CNQLClientDlg::WideToAnsi(std::wstring text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                              nullptr, nullptr) != size)
        return {};
    return narrow;
}

std::wstring CNQLClientDlg::AnsiToWide(std::string text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    const int written =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    if (written <= 0) return {};
    wide.resize(static_cast<size_t>(written));
    return wide;
}

TOKEN_STATUS CNQLClientDlg::ShowBackupKey() {
    if (g_hDevice != NQLCOMM_NO_DEVICE &&
        dev_getResponse(g_hDevice, nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(g_hDevice);
    return dev_backupKey(g_hDevice, 0, 0);
}
