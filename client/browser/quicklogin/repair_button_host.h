// The quick-login page's side of the browser helper's check and repair: the setup they run with,
// and the object through which a repair's worker thread reaches the page's repair button and
// result box on the page's own thread.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "bho_repair.h"

class CDispatcher;
class FlashLoginWnd;
class WindowTasks;

namespace nqx::quicklogin {

// The client's own setup; tests put one over their own folders and registry keys here (an empty
// function puts it back). Called on the page's thread and on its check thread.
bho::RepairSetup PageRepairSetup();
void SetRepairSetupForTesting(std::function<bho::RepairSetup()> make);

// Owned by the page and shared with the repair's wait thread and the check's reply, either of which
// may outlive the page. Calls posted from them run on the page's thread through its dispatcher;
// once the page has detached, they are dropped.
class RepairButtonHost final : public bho::RepairHost {
public:
    RepairButtonHost(FlashLoginWnd* window, CDispatcher* dispatcher);

    // The page is going (on its thread): forgets what is queued and drops whatever comes later.
    void Detach();

    void EnableRepairButton(bool enable) override;
    void ShowRepairResult(bho::RepairResult result) override;
    void PostToWindowThread(std::function<void()> call) override;
    // The check's outcome, on the page's thread.
    void ShowRepairButton(bool show);

private:
    static void __cdecl RunPosted(void* self);

    std::mutex lock_;
    FlashLoginWnd* window_;
    CDispatcher* dispatcher_;
    std::vector<std::function<void()>> posted_;
};

// Starts the registration check as one of the page's tasks; its outcome reaches the page's button
// through the host on the page's thread, and is dropped when the page has gone meanwhile. False
// when no thread could be started (the button stays hidden).
bool StartRegistrationCheck(WindowTasks& tasks, const std::shared_ptr<RepairButtonHost>& host);

}  // namespace nqx::quicklogin
