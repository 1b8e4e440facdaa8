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
    int code = ACTIVATE_NO_DATA;
    g_pActiveCallBack->ActivateDevice(&code);
    switch (code) {
        case ACTIVATE_OK: {
            btn_active->SetBkImage(L"AppSkin_ActiveSucceed.png");
            btn_active->SetEnabled(false);
            popups::SetControlText(l_info, L"");
            // The follow-up touches no control of this window, only the main window's call-back.
            RegCallBack* callBack = g_pActiveCallBack;
            m_tasks.PostTaskAndReply([callBack] { callBack->OnDeviceActivated(); }, {});
            break;
        }
        case ACTIVATE_NO_DATA:
            popups::SetControlText(l_info, L"获取激活指令失败");
            break;
        case ACTIVATE_REFUSED:
            popups::SetControlText(l_info, L"激活失败");
            break;
        default:
            break;
    }
    return true;
}
