/*
 * Sets both binding makers to build their windows on the given context, captured by reference, so
 * it must outlive the makers.
 */
#include "install_account_windows.h"

#include "binding_step2_wnd.h"
#include "binding_wnd.h"

void InstallAccountWindows(HostedWindowMakers& makers, DeviceContext& device) {
    makers.bind = [&device] { return std::make_unique<UIBindingWnd>(device); };
    makers.bindStep2 = [&device] { return std::make_unique<UIBindingWndStep2>(device); };
}
