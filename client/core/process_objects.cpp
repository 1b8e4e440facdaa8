// The client's process-wide objects besides the application object: constructed before
// InitInstance, destroyed after ExitInstance; the locks exist before any worker thread starts.
#include "client_globals.h"

CArray<std::string, const std::string&> g_mySiteNames;
CCriticalSection ClientUpdateLock;
CCriticalSection ActionLogLock;
CCriticalSection FirmwareLock;
CTypedPtrList<CPtrList, tagDOWNLOAD_MSG*> g_JobQueue(10);

bool g_bSecondInstance = false;
tagCLIENTSETTING g_clientSetting{};

int32_t g_bRefreshOnDeviceChange = 0;
unsigned char g_mCode[64] = {};
bool g_bNewestFirmwareValid = false;
wchar_t g_newestFirmware[33] = {};
CDownloadClientThread* g_pClientThread = nullptr;
CDownloadCommandThread* g_pCommandThread = nullptr;
CDownloadOtherThread* g_pOtherThread = nullptr;
