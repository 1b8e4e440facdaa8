#include "install_account_windows.h"

#include "binding_step2_wnd.h"
#include "binding_wnd.h"

void InstallAccountWindows(HostedWindowMakers& makers) {
    makers.bind = [] { return std::make_unique<UIBindingWnd>(); };
    makers.bindStep2 = [] { return std::make_unique<UIBindingWndStep2>(); };
}
