// Gives the main window's binding pages their windows.
#pragma once

#include "host_dialogs.h"

class DeviceContext;

// The windows do token work: they are made with the context whose sequence runs it.
void InstallAccountWindows(HostedWindowMakers& makers, DeviceContext& device);
