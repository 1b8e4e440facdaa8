// CWinApp: the one application object. The program's entry calls AfxWinMain, which runs
// InitInstance, then the message loop when InitInstance answered TRUE, else ExitInstance.
#pragma once

#include <windows.h>

#include "mfc/cstring.h"
#include "mfc/thread.h"

class CWinApp : public CWinThread {
public:
    // The object registers itself as the application; there is one per process.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPCWSTR m_pszAppName = nullptr;  // given name, else the program's file name without extension
    LPCWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

    BOOL InitInstance() override { return TRUE; }
    // Runs the message loop of the process's main thread.
    int Run() override;

    // Sets instance, command line and name; AfxWinMain calls it before InitInstance.
    void InitApplication(HINSTANCE instance, LPWSTR cmdLine, int cmdShow);

private:
    CString appName_;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCWSTR AfxGetAppName();
// A system message box owned by the main window, with the application's name as caption.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow);
