/*
 * Picks the repair setup, using a test's maker when one is set, and forwards repair and check
 * results to the page window while the host is attached. The registration check runs as a page
 * task off the page's thread, and its reply comes back on the page's thread.
 */
#include "repair_button_host.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <utility>

#include "flash_login_wnd.h"
#include "threading/window_tasks.h"

namespace nqx::quicklogin {

namespace {

std::mutex g_setupLock;
std::function<bho::RepairSetup()>& SetupForTesting() {
    static std::function<bho::RepairSetup()> make;
    return make;
}

}  // namespace

bho::RepairSetup PageRepairSetup() {
    // The maker is copied under the lock and called outside it, so a slow maker never blocks a
    // test that swaps it.
    std::function<bho::RepairSetup()> make;
    {
        std::lock_guard<std::mutex> hold(g_setupLock);
        make = SetupForTesting();
    }
    return make ? make() : bho::ClientRepairSetup();
}

void SetRepairSetupForTesting(std::function<bho::RepairSetup()> make) {
    std::lock_guard<std::mutex> hold(g_setupLock);
    SetupForTesting() = std::move(make);
}

void RepairButtonHost::EnableRepairButton(bool enable) {
    if (window_) window_->SetRepairButtonEnabled(enable);
}

void RepairButtonHost::ShowRepairResult(bho::RepairResult result) {
    if (window_) window_->ShowRepairResultBox(result);
}

void RepairButtonHost::ShowRepairButton(bool show) {
    if (window_) window_->SetRepairButtonVisible(show);
}

namespace {

// Reads two files and a few registry values; the page's thread is never held up by it.
bool RegistrationCheckThreadProc() {
    return bho::IsBhoRegistered(PageRepairSetup());
}

}  // namespace

bool StartRegistrationCheck(WindowTasks& tasks, const std::shared_ptr<RepairButtonHost>& host) {
    // The reply shows the repair button only when the helper is not registered.
    return tasks.PostTaskAndReplyWithResult<bool>(
        &RegistrationCheckThreadProc, [host](bool registered) { host->ShowRepairButton(!registered); });
}

}  // namespace nqx::quicklogin
