/*
 * Creates the quick-login page's window, which reads the token through the given device.
 */
#include "quick_login_page.h"

#include "flash_login_wnd.h"

std::unique_ptr<HostedWindow> MakeFlashLoginWnd(DeviceContext& device) {
    return std::make_unique<FlashLoginWnd>(device);
}
