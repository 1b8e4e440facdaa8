// Process-wide state of the quick-login windows.
#pragma once

#include <windows.h>

#include <atomic>

#include "browser_notify.h"

class HintWnd;
class MyFlashLoginWnd;

// The quick-login page's mouse hook and hint (user-interface thread only).
extern HHOOK g_hFlashLoginHook;
extern HintWnd* g_pFlashLoginHint;

// The my-sites popup while it runs, its active flag and its mouse hook (user-interface thread).
extern MyFlashLoginWnd* g_pMyFlashLoginWnd;
extern bool g_bMySitesActive;
extern HHOOK g_hMySitesHook;
