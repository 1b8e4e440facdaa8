// UIActiveWnd: the activation page's window. Its button asks the main window to activate the
// token; the activation and, after a success, the main window's follow-up run on the token's
// sequence, so the page stays responsive meanwhile.
#pragma once

#include "hosted_window.h"
#include "popups/skinned_window.h"
#include "threading/window_tasks.h"

class DeviceContext;
class RegCallBack;

class UIActiveWnd : public popups::SkinnedWindow<HostedWindow> {
public:
    explicit UIActiveWnd(DeviceContext& device);
    void InitWindow() override;
    void Init() override {}

    bool OnActivate(void* notification);
    void EnableActiveButton();

    DuiLib::CControlUI* l_info = nullptr;
    DuiLib::CControlUI* btn_active = nullptr;

private:
    void OnActivateAnswer(RegCallBack* callBack, int code);
    WindowTasks m_tasks;
};
