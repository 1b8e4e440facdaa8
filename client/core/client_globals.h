// The process-wide objects of the client, defined with the application object in the order they
// are constructed (nqlclient_app.cpp), and the token state owned by the user-interface thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "NQLComm.h"
#include "afxmt.h"
#include "afxtempl.h"
#include "afxwin.h"
#include "job_record.h"

extern CArray<std::string, const std::string&> g_mySiteNames;
extern CCriticalSection ClientUpdateLock;
extern CCriticalSection ActionLogLock;
extern CCriticalSection FirmwareLock;
extern CTypedPtrList<CPtrList, tagDOWNLOAD_MSG*> g_JobQueue;

extern bool g_bSecondInstance;
extern tagCLIENTSETTING g_clientSetting;

// Token state; the worker threads see g_hDevice only as a job parameter.
extern void* g_hDevice;
extern uint32_t g_nDeviceCount;
extern tagDEVICEINFO g_deviceInfo;
extern bool g_bNewGenDevice;
extern int32_t g_bRefreshOnDeviceChange;
extern unsigned char g_mCode[64];

// The newest firmware the cloud offered for the open token, and whether it is known.
extern bool g_bNewestFirmwareValid;
extern wchar_t g_newestFirmware[33];

extern CWinThread* g_pClientThread;
extern CWinThread* g_pCommandThread;
extern CWinThread* g_pOtherThread;
