#include "select_key_dialog.h"

#include "skf_api.h"
#include "text/code_page.h"

namespace nqx::csp {

namespace {

struct DialogState {
    const std::vector<std::string>* labels;
    size_t chosen = 0;
};

void CentreTopmost(HWND dialog) {
    RECT rc{};
    ::GetWindowRect(dialog, &rc);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    RECT desk{};
    ::GetWindowRect(::GetDesktopWindow(), &desk);
    ::SetWindowPos(dialog, HWND_TOPMOST, desk.left + (desk.right - desk.left - w) / 2,
                   desk.top + (desk.bottom - desk.top - h) / 2, 0, 0, SWP_NOSIZE);
}

INT_PTR CALLBACK SelectKeyDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* state = reinterpret_cast<DialogState*>(lparam);
            ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            CentreTopmost(dialog);
            HWND list = ::GetDlgItem(dialog, IDC_KEY_LIST);
            for (const std::string& label : *state->labels)
                ::SendMessageW(list, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(nqx::text::AnsiToWide(label).c_str()));
            ::SetForegroundWindow(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
                const LRESULT sel = ::SendDlgItemMessageW(dialog, IDC_KEY_LIST, LB_GETCURSEL, 0, 0);
                if (sel == LB_ERR) {
                    ::MessageBoxW(dialog, L"未选择！", L"", MB_OK | MB_ICONERROR);
                    return TRUE;
                }
                state->chosen = size_t(sel);
                ::EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                ::EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// The calling thread's active window, else the active window of the foreground thread when that
// thread is one of the caller's. A modal dialog disables its owner and sends it WM_ENTERIDLE while
// idle: the foreground window of another program (a browser, the shell's desktop window) must not
// be disabled by us, and one whose thread does not answer would keep the dialog from ever showing.
HWND CallersOwnWindow() {
    if (HWND active = ::GetActiveWindow()) return active;
    DWORD process = 0;
    const DWORD foregroundThread = ::GetWindowThreadProcessId(::GetForegroundWindow(), &process);
    if (!foregroundThread || process != ::GetCurrentProcessId()) return nullptr;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(foregroundThread, &info)) return nullptr;
    return info.hwndActive;
}

}  // namespace

INT_PTR ShowSelectKeyDialog(const std::vector<std::string>& labels, size_t* chosen) {
    DialogState state{&labels};
    const INT_PTR result =
        ::DialogBoxParamW(ProviderModule(), MAKEINTRESOURCEW(IDD_SELECT_KEY), CallersOwnWindow(),
                          SelectKeyDlgProc, reinterpret_cast<LPARAM>(&state));
    if (result != IDOK) return IDCANCEL;
    *chosen = state.chosen;
    return IDOK;
}

}  // namespace nqx::csp
