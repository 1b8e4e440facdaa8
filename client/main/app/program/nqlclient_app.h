// CNQLClientApp: the client's application object. InitInstance runs the main window modally and
// answers FALSE, so the process ends when the window closes (or at once in a second instance).
#pragma once

#include "afxwin.h"
#include "win/handles.h"

// The single-instance guard, a plain name (no namespace prefix).
inline constexpr wchar_t kClientMutexName[] = L"A2E4CD3D-7410-4E66-8883-E63DC8CE79A4";

class CNQLClientApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    // COM of the user-interface thread, started for the hosting of ActiveX controls; released
    // at the exit only when this thread started it.
    bool m_bComStarted = false;
    // The one-instance mutex of the first instance, held until the process ends.
    nqx::win::UniqueHandle m_instanceMutex;

    // Steps of InitInstance.
    bool HandleSecondInstance(bool quit);
    void LoadSettings();
    void EnableDebugPrivilege();
};
