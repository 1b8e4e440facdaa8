/*
 * Splits start-up into the DuiLib setup and the connection-file record; InitDuiLib runs them in
 * that order.
 */
#include "init_duilib.h"

#include <windows.h>

#include "PrefstoreAPI.h"
#include "connection_ini.h"
#include "duilib/UIlib.h"

void InitDuiLib() {
    StartDuiLib();
    RecordClientStarted();
}

void StartDuiLib() {
    // A null name gives the executable's own module, used both as the paint manager's instance and
    // for window shadows.
    HINSTANCE program = ::GetModuleHandleW(NULL);
    DuiLib::CPaintManagerUI::SetInstance(program);
    DuiLib::CWndShadow::Initialize(program);
    // No separate resource module: resources come from the instance.
    DuiLib::CPaintManagerUI::SetResourceDll(NULL);
}

void RecordClientStarted() {
    PrefstoreAPI::Instance()->SaveAppInstallPath();
    // The install path is saved first, then 1 is written as the connected value.
    WriteConnectionIni(1);
}
