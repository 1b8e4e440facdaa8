// The quick-login page's side of the browser helper's check and repair: the setup they run with,
// and the object through which the check's and the repair's replies reach the page's repair
// button and result box on the page's own thread.
#pragma once

#include <functional>
#include <memory>

#include "bho_repair.h"

class FlashLoginWnd;
class WindowTasks;

namespace nqx::quicklogin {

// The client's own setup; tests put one over their own folders and registry keys here (an empty
// function puts it back). Called on the page's thread and on its check thread.
bho::RepairSetup PageRepairSetup();
void SetRepairSetupForTesting(std::function<bho::RepairSetup()> make);

// Owned by the page and shared with the replies of the check and the repair, which the page's
// tasks drop once the page has gone. Used on the page's thread only.
class RepairButtonHost final : public bho::RepairHost {
public:
    explicit RepairButtonHost(FlashLoginWnd* window) : window_(window) {}

    // The page is going: whatever still reaches the host does nothing from now on.
    void Detach() { window_ = nullptr; }

    void EnableRepairButton(bool enable) override;
    void ShowRepairResult(bho::RepairResult result) override;
    // The check's outcome.
    void ShowRepairButton(bool show);

private:
    FlashLoginWnd* window_;
};

// Starts the registration check as one of the page's tasks; its outcome reaches the page's button
// through the host on the page's thread, and is dropped when the page has gone meanwhile. False
// when no thread could be started (the button stays hidden).
bool StartRegistrationCheck(WindowTasks& tasks, const std::shared_ptr<RepairButtonHost>& host);

}  // namespace nqx::quicklogin
