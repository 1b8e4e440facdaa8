#include "active_wnd.h"

#include "device_context.h"
#include "host_dialogs.h"
#include "popups/popup_controls.h"
#include "reg_call_back.h"

using namespace DuiLib;

UIActiveWnd::UIActiveWnd(DeviceContext& device)
    : SkinnedWindow(L"UIActiveWnd", L"AppSkin_ActiveWnd.xml"), m_tasks(device.Runner()) {}

void UIActiveWnd::InitWindow() {
    l_info = m_PaintManager.FindControl(L"l_info");
    btn_active =
        popups::WireButton(m_PaintManager, L"btn_active", MakeDelegate(this, &UIActiveWnd::OnActivate));
}

void UIActiveWnd::EnableActiveButton() {
    if (!btn_active) return;
    btn_active->SetEnabled(true);
    btn_active->SetBkImage(L"AppSkin_activeBtn.png");
}

bool UIActiveWnd::OnActivate(void* notification) {
    if (!popups::IsClick(notification) || !g_pActiveCallBack || !btn_active || !btn_active->IsEnabled())
        return true;
    // The activation asks the cloud and writes to the token: on the token's sequence, with the
    // button off until its answer is back.
    btn_active->SetEnabled(false);
    RegCallBack* callBack = g_pActiveCallBack;
    m_tasks.PostTaskAndReplyWithResult<int>(
        [callBack] {
            int code = ACTIVATE_NO_DATA;
            callBack->ActivateDevice(&code);
            return code;
        },
        [this, callBack](int code) { OnActivateAnswer(callBack, code); });
    return true;
}

void UIActiveWnd::OnActivateAnswer(RegCallBack* callBack, int code) {
    if (code == ACTIVATE_OK) {
        btn_active->SetBkImage(L"AppSkin_ActiveSucceed.png");
        popups::SetControlText(l_info, L"");
        // The follow-up touches no control of this window, only the main window's call-back.
        m_tasks.PostTaskAndReply([callBack] { callBack->OnDeviceActivated(); }, {});
        return;
    }
    btn_active->SetEnabled(true);
    if (code == ACTIVATE_NO_DATA)
        popups::SetControlText(l_info, L"获取激活指令失败");
    else if (code == ACTIVATE_REFUSED)
        popups::SetControlText(l_info, L"激活失败");
}
