// The quick-login page's window for the main window's page 13 host.
#pragma once

#include <memory>

#include "hosted_window.h"

class DeviceContext;

// The page reads the open token through `device`, which outlives it.
std::unique_ptr<HostedWindow> MakeFlashLoginWnd(DeviceContext& device);
