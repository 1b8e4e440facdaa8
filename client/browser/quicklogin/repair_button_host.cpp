#include "repair_button_host.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "flash_login_wnd.h"
#include "notify/dispatcher.h"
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

RepairButtonHost::RepairButtonHost(FlashLoginWnd* window, CDispatcher* dispatcher)
    : window_(window), dispatcher_(dispatcher) {}

void RepairButtonHost::Detach() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        window_ = nullptr;
        dispatcher_ = nullptr;
        dropped.swap(posted_);
    }
    // The dropped calls hold this host; they go outside the lock.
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

void RepairButtonHost::PostToWindowThread(std::function<void()> call) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!dispatcher_) return;
    posted_.push_back(std::move(call));
    // The host lives as long as the page's dispatcher: a message still queued when the dispatcher
    // goes is never delivered, so the raw pointer is not read after the host has gone.
    dispatcher_->BeginInvoke(&RepairButtonHost::RunPosted, this);
}

void __cdecl RepairButtonHost::RunPosted(void* self) {
    auto* host = static_cast<RepairButtonHost*>(self);
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> hold(host->lock_);
        calls.swap(host->posted_);
    }
    for (auto& call : calls) call();
}

namespace {

// Reads two files and a few registry values; the page's thread is never held up by it.
bool RegistrationCheckThreadProc() {
    return bho::IsBhoRegistered(PageRepairSetup());
}

}  // namespace

bool StartRegistrationCheck(WindowTasks& tasks, const std::shared_ptr<RepairButtonHost>& host) {
    return tasks.PostTaskAndReplyWithResult<bool>(
        &RegistrationCheckThreadProc, [host](bool registered) { host->ShowRepairButton(!registered); });
}

}  // namespace nqx::quicklogin
