// The quick-login page's window for the main window's page 13 host.
#pragma once

#include <memory>

#include "hosted_window.h"

std::unique_ptr<HostedWindow> MakeFlashLoginWnd();
