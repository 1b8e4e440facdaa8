/*
 * Keeps the process's one application object in g_app and runs the program through it. The CWinApp
 * constructor records itself; AfxWinMain then fills in the instance, command line and show state,
 * and runs InitInstance followed by either the thread loop or ExitInstance. It frees the thread's
 * temporary window objects last. The Afx accessors read g_app and fall back to the module handle,
 * an empty name or null when no application object exists.
 */
#include "mfc/app.h"

#include "files/program_folder.h"
#include "mfc/wnd.h"

namespace {
// The application object; the class library has exactly one per process.
CWinApp* g_app = nullptr;

// Drops the folder, then the extension, so a dot in a folder name is never taken as the extension:
// "C:\my.dir\tool.exe" gives "tool.exe" and then "tool". A name with no dot is kept whole.
CString ProgramBaseName(HINSTANCE instance) {
    CString name(nqx::files::ModuleFilePath(instance).c_str());
    for (int i = name.GetLength() - 1; i >= 0; --i) {
        if (name[i] == L'\\' || name[i] == L'/') {
            name = name.Mid(i + 1);
            break;
        }
    }
    for (int i = name.GetLength() - 1; i >= 0; --i) {
        if (name[i] == L'.') {
            name = name.Left(i);
            break;
        }
    }
    return name;
}
}  // namespace

CWinApp::CWinApp(LPCWSTR appName) {
    g_app = this;
    if (appName) appName_ = appName;
    m_hInstance = ::GetModuleHandleW(nullptr);
    m_nThreadID = ::GetCurrentThreadId();
    // The application object runs on the calling thread rather than one it started, so the
    // self-deletion described in thread.h is turned off.
    m_bAutoDelete = FALSE;
    if (appName_.IsEmpty()) appName_ = ProgramBaseName(m_hInstance);
    // Assigned only after the fallback above, so the pointer reads the final name held in
    // appName_.
    m_pszAppName = appName_;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

void CWinApp::InitApplication(HINSTANCE instance, LPWSTR cmdLine, int cmdShow) {
    if (instance) m_hInstance = instance;
    m_lpCmdLine = cmdLine;
    m_nCmdShow = cmdShow;
}

int CWinApp::Run() {
    return CWinThread::Run();
}

CWinApp* AfxGetApp() {
    return g_app;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_app ? g_app->m_hInstance : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}

LPCWSTR AfxGetAppName() {
    return g_app ? g_app->m_pszAppName : L"";
}

CWnd* AfxGetMainWnd() {
    CWinThread* thread = AfxGetThread();
    // The calling thread's own main window comes first, so a thread with its own main window gets
    // it instead of the application's.
    if (thread && thread->m_pMainWnd) return thread->m_pMainWnd;
    return g_app ? g_app->m_pMainWnd : nullptr;
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    CWnd* main = AfxGetMainWnd();
    // Falls back to the active window when there is no main window or it has already been
    // destroyed.
    HWND owner = main && main->IsWindow() ? main->m_hWnd : ::GetActiveWindow();
    return ::MessageBoxW(owner, text, AfxGetAppName(), type);
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int cmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->InitApplication(instance, cmdLine, cmdShow);
    // When InitInstance answers FALSE, Run is skipped and ExitInstance's value becomes the exit
    // code.
    int code = app->InitInstance() ? app->Run() : app->ExitInstance();
    // Frees the temporary objects left by the last messages, since no idle pass follows the end of
    // the loop.
    CWnd::DeleteTempMap();
    return code;
}
