#include "nqlclient_app.h"

#include <commctrl.h>
#include <objbase.h>

#include "PrefstoreAPI.h"
#include "client_globals.h"
#include "client_restart.h"
#include "command_line.h"
#include "device_context.h"
#include "instance_window.h"
#include "install_account_windows.h"
#include "main_dlg.h"
#include "quick_login_page.h"
#include "resource.h"
#include "start_trace.h"
#include "startup/connection_ini.h"
#include "startup/init_duilib.h"
#include "files/data_folder.h"
#include "win/handles.h"
#include "zip/data_import.h"
#include "zip/import_messages.h"

// The one application object; the other process-wide objects are in process_objects.cpp (none of
// them depends on another while being constructed).
CNQLClientApp theApp;

BEGIN_MESSAGE_MAP(CNQLClientApp, CWinApp)
END_MESSAGE_MAP()

BOOL CNQLClientApp::InitInstance() {
    StartMark("init instance");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    CWinApp::InitInstance();

    // A client that restarted itself (an import waits for this start) lets its old process end
    // first, which holds the mutex until then.
    const bool oldStillRuns = WaitForReplacedClient();
    // Kept by the application object, so that it outlives the main window and the start of a
    // restart's successor: the mutex exists as long as the first instance's process runs.
    m_instanceMutex.reset(::CreateMutexW(nullptr, FALSE, kClientMutexName));
    if (!m_instanceMutex) return FALSE;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    const bool quit = HasQuitSwitch(CommandArguments(::GetCommandLineW()));
    if (existed) {
        m_instanceMutex.reset();
        // A restart whose old process is still ending: no client would run, and nothing said why.
        if (oldStillRuns && !quit) {
            g_bSecondInstance = true;
            ::MessageBoxW(nullptr, kRestartGaveUpText, L"提示", MB_OK | MB_ICONWARNING);
            return FALSE;
        }
        HandleSecondInstance(quit);
        return FALSE;
    }
    if (quit) return FALSE;
    // A data folder imported while the last run was still going takes effect now, before anything
    // of this run reads the folder. One that cannot take effect whole leaves the folder as it was;
    // one that cannot even be put back ends this start, so that nothing runs on a mix of both.
    nqx::client::ApplyReport imported;
    const nqx::client::StagedImport applied =
        nqx::client::ApplyStagedImport(nqx::files::DataFolder(), &imported);
    if (const std::wstring text = nqx::client::ApplyOutcomeText(applied, imported); !text.empty())
        ::MessageBoxW(nullptr, text.c_str(), L"提示", MB_OK | MB_ICONWARNING);
    if (applied == nqx::client::StagedImport::kStuck) return FALSE;

    // The hosting of ActiveX controls needs COM on this thread.
    m_bComStarted = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    LoadSettings();
    StartMark("settings");
    EnableDebugPrivilege();
    StartDuiLib();
    StartMark("duilib");
    // The connection file is written once the window is drawn, or when it closes before that;
    // either way before the exit's value 0.
    bool started = false;

    {
        DeviceContext& token = DeviceContext::Instance();
        CNQLClientDlg dlg(token);
        // The quick-login page (page 13).
        dlg.m_hosts.Makers().flashLogin = [&token] { return MakeFlashLoginWnd(token); };
        InstallAccountWindows(dlg.m_hosts.Makers(), token);
        dlg.m_reminders.EnableBindReminder(true);
        dlg.m_afterFirstPaint = [&started] {
            RecordClientStarted();
            started = true;
        };
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    if (!started) RecordClientStarted();
    return FALSE;
}

bool CNQLClientApp::HandleSecondInstance(bool quit) {
    g_bSecondInstance = true;
    wchar_t title[64] = {};
    ::LoadStringW(AfxGetResourceHandle(), IDS_APP_TITLE, title, 64);
    HWND first = FindClientWindow(title);
    if (!first) return false;
    if (quit) {
        ::PostMessageW(first, WM_QUIT, 0, 0);
    } else {
        ::ShowWindow(first, SW_SHOWNORMAL);
        ::SetForegroundWindow(first);
    }
    return true;
}

void CNQLClientApp::LoadSettings() {
    PrefstoreAPI::Instance();
    const std::wstring path = PrefstoreAPI::res_path(L"res\\setting.json");
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, path.c_str());
    EnableAPDULog(g_clientSetting.apduLog);
    HTTP_Set_Server(g_clientSetting.cloudServer);
}

void CNQLClientApp::EnableDebugPrivilege() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &raw)) {
        ::OutputDebugStringW(L"获取令牌权限失败！");
        return;
    }
    nqx::win::UniqueHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
        ::OutputDebugStringW(L"查找失败！");
        ::OutputDebugStringW(L"获取令牌权限失败！");
        return;
    }
    const BOOL adjusted =
        ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr);
    const DWORD error = ::GetLastError();
    if (!adjusted) ::OutputDebugStringW(L"查找失败！");
    if (adjusted && error == ERROR_NOT_ALL_ASSIGNED) ::OutputDebugStringW(L"权限分配失败！");
    if (!adjusted || error != ERROR_SUCCESS) ::OutputDebugStringW(L"获取令牌权限失败！");
}

int CNQLClientApp::ExitInstance() {
    if (m_bComStarted) ::CoUninitialize();
    m_bComStarted = false;
    if (!g_bSecondInstance) WriteConnectionIni(0);
    const int code = CWinApp::ExitInstance();
    // Everything of this run is written and its window is gone: the successor applies the staged
    // import once this process has ended. The mutex stays held meanwhile (it goes with the process),
    // so no other start applies it first. A successor that cannot be started leaves the import staged
    // for the person's own next start.
    if (RestartAsked()) {
        if (StartClientAgain()) return kRestartedExitCode;
        ::MessageBoxW(nullptr, L"Norqix未能自动重新启动。\r\n导入的数据已保留，将在您下次启动Norqix时生效。",
                      L"提示", MB_OK | MB_ICONWARNING);
    }
    return code;
}
