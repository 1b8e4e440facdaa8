// Process-wide state of the quick-login windows.
#pragma once

#include <windows.h>

#include <atomic>

class HintWnd;
class MyFlashLoginWnd;

// The quick-login lists have been loaded once; the side panel's thread waits for it. Only ever
// goes from false to true.
extern std::atomic<bool> g_bClientReady;

// The quick-login page's mouse hook and hint (user-interface thread only).
extern HHOOK g_hFlashLoginHook;
extern HintWnd* g_pFlashLoginHint;

// The my-sites popup while it runs, its active flag and its mouse hook (user-interface thread).
extern MyFlashLoginWnd* g_pMyFlashLoginWnd;
extern bool g_bMySitesActive;
extern HHOOK g_hMySitesHook;
