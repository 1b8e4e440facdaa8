#include "hosted_window.h"

HWND HostedWindow::SubclassWindow(HWND placeholder) {
    Subclass(placeholder);
    AttachSkin(*this);
    return placeholder;
}

namespace {

bool IsField(DuiLib::CControlUI* control) {
    return control->GetInterface(L"Edit") != nullptr;
}

}  // namespace

void HostedWindow::TakeKeyboard(bool fieldFirst) {
    const HWND skin = GetHWND();
    if (!skin || !::IsWindowVisible(skin)) return;
    DuiLib::CControlUI* focus = m_PaintManager.GetFocus();
    if (!DuiLib::CPaintManagerUI::TakesKeyboard(focus) || (fieldFirst && !IsField(focus))) {
        if (DuiLib::CControlUI* field = m_PaintManager.FindFirstField()) focus = field;
    }
    if (DuiLib::CPaintManagerUI::TakesKeyboard(focus))
        m_PaintManager.SetFocus(focus);  // pulls the keyboard into the skin, then to the control
    else
        ::SetFocus(skin);  // no control to type into: Tab starts from the page
}

void AttachSkin(HostedWindow& window) {
    const HWND hwnd = window.GetHWND();
    LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
    style = (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    ::SetWindowLongW(hwnd, GWL_STYLE, style);

    // The frame is recomputed and the window stays where the placeholder was.
    RECT rc = {};
    ::GetWindowRect(hwnd, &rc);
    POINT topLeft{rc.left, rc.top};
    if (HWND parent = ::GetParent(hwnd)) ::ScreenToClient(parent, &topLeft);
    ::SetWindowPos(hwnd, HWND_TOP, topLeft.x, topLeft.y, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_FRAMECHANGED | SWP_NOACTIVATE);

    window.m_PaintManager.Init(hwnd);
    window.m_PaintManager.AddPreMessageFilter(&window);

    // The skin file names are relative to the window's skin folder ("res\AppSkin"), as for the
    // windows DuiLib creates itself.
    DuiLib::CDuiString resourcePath = DuiLib::CPaintManagerUI::GetInstancePath();
    resourcePath += window.GetSkinFolder();
    DuiLib::CPaintManagerUI::SetResourcePath(resourcePath);
    if (window.GetResourceType() != DuiLib::UILIB_FILE) return;  // no packed skins: left empty

    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root =
        builder.Create(window.GetSkinFile().GetData(), nullptr, &window, &window.m_PaintManager);
    if (!root) DuiLib::WindowImplBase::ExitForMissingSkin(builder);
    window.m_PaintManager.AttachDialog(root);
    window.m_PaintManager.AddNotifier(&window);
    window.m_PaintManager.SetBackgroundTransparent(false);
    window.InitWindow();
    window.m_PaintManager.SendNotify(root, DUI_MSGTYPE_WINDOWINIT);
}
