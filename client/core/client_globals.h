// The process-wide objects of the client (process_objects.cpp), and the token state owned by the
// user-interface thread (device_context.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "NQLComm.h"
#include "afxmt.h"
#include "afxtempl.h"
#include "afxwin.h"
#include "device_context.h"
#include "job_threads.h"
#include "job_record.h"

extern CArray<std::string, const std::string&> g_mySiteNames;
extern CCriticalSection ClientUpdateLock;
extern CCriticalSection ActionLogLock;
extern CCriticalSection FirmwareLock;
extern CTypedPtrList<CPtrList, tagDOWNLOAD_MSG*> g_JobQueue;

extern bool g_bSecondInstance;
extern tagCLIENTSETTING g_clientSetting;

// Whether a device arrival or removal makes the main window detect the token again (not during a
// firmware upgrade, which restarts the token).
extern int32_t g_bRefreshOnDeviceChange;
extern unsigned char g_mCode[64];

// The newest firmware the cloud offered for the open token, and whether it is known.
extern bool g_bNewestFirmwareValid;
extern wchar_t g_newestFirmware[33];

// The three sequences while the main window runs them (the command thread is the token's, owned by
// DeviceContext); null before and after.
extern CDownloadClientThread* g_pClientThread;
extern CDownloadCommandThread* g_pCommandThread;
extern CDownloadOtherThread* g_pOtherThread;
