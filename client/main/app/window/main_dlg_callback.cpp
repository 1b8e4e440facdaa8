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
#include "text/code_page.h"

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
    EnsureHosts();
    if (m_pBindDlg) m_pBindDlg->SetAccountTips(tips);
}

bool CNQLClientDlg::IsAsciiString(std::wstring text) {
    for (wchar_t c : text)
        if (static_cast<unsigned>(c) > 127) return false;
    return true;
}

std::string CNQLClientDlg::WideToAnsi(std::wstring text) {
    return nqx::text::WideToAnsi(text);
}

std::wstring CNQLClientDlg::AnsiToWide(std::string text) {
    return nqx::text::AnsiToWide(text);
}

TOKEN_STATUS CNQLClientDlg::ShowBackupKey() {
    if (g_hDevice != NQLCOMM_NO_DEVICE &&
        dev_getResponse(g_hDevice, nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(g_hDevice);
    return dev_backupKey(g_hDevice, 0, 0);
}
