// Gives the main window's binding pages their windows.
#pragma once

#include "host_dialogs.h"

void InstallAccountWindows(HostedWindowMakers& makers);
