/*
 * Wraps a tooltip control. Create makes it a topmost popup owned by the parent's top-level window.
 * Each tool call builds, through ToolOf, a TTTOOLINFOW that names the tool by its window and id,
 * then sends it to the control.
 */
#include "mfc/common_controls.h"

namespace {
TTTOOLINFOW ToolOf(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = wnd->m_hWnd;
    tool.uId = id;
    return tool;
}
}  // namespace

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    // The root window is the owner, so a tooltip for a nested control still belongs to the
    // top-level window. A null parent leaves it unowned.
    HWND owner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
    TTTOOLINFOW tool = ToolOf(wnd, id);
    // With TTF_SUBCLASS the control watches the tool window's mouse messages itself, so no
    // messages need relaying.
    tool.uFlags = TTF_SUBCLASS;
    tool.lpszText = const_cast<LPWSTR>(text);
    if (rect) {
        tool.rect = *rect;
    } else {
        ::GetClientRect(wnd->m_hWnd, &tool.rect);
    }
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW tool = ToolOf(wnd, id);
    tool.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

CString CToolTipCtrl::GetText(CWnd* wnd, UINT_PTR id) const {
    wchar_t buffer[1024] = {};
    TTTOOLINFOW tool = ToolOf(wnd, id);
    tool.lpszText = buffer;
    // The buffer length of 1024 characters is passed in wParam, so longer text is cut to fit.
    SendMessage(TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    return CString(buffer);
}
