// Gives the main window's binding pages their windows.
#pragma once

#include "main_dlg.h"

void InstallAccountWindows(HostedWindowMakers& makers);
