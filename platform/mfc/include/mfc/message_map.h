// Message maps: a class declares its map with DECLARE_MESSAGE_MAP() and writes it between
// BEGIN_MESSAGE_MAP(theClass, baseClass) and END_MESSAGE_MAP(). The map is the class's OnWndMsg,
// one test per entry in the written order, ending in the base class's map: nothing runs that the
// entries do not name.
//
// Messages a parent reflects back to the child control that sent them arrive at the child as
// WM_REFLECT_BASE + message (ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT, ON_WM_CTLCOLOR_REFLECT).
#pragma once

#include <windows.h>
#include <windowsx.h>

// windowsx.h names a macro after the CWnd member.
#undef SubclassWindow

#define WM_REFLECT_BASE 0xBC00

#define DECLARE_MESSAGE_MAP() \
protected:                    \
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                              \
    BOOL theClass::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) { \
        using TheBaseClass = baseClass;                                                     \
        (void)wParam;                                                                       \
        (void)lParam;

#define END_MESSAGE_MAP()                                            \
    return TheBaseClass::OnWndMsg(message, wParam, lParam, pResult); \
    }

#define NQX_MAP_CALL(condition, call) \
    if (condition) {                  \
        call;                         \
        return TRUE;                  \
    }

// Commands and control notifications. ON_COMMAND answers notification code 0 only (menu items,
// accelerator-less commands and button clicks, which share that code).
#define ON_COMMAND(id, memberFxn)                                                        \
    NQX_MAP_CALL(message == WM_COMMAND && HIWORD(wParam) == 0 && LOWORD(wParam) == (id), \
                 (this->*(memberFxn))())
#define ON_CONTROL(code, id, memberFxn)                                                       \
    NQX_MAP_CALL(message == WM_COMMAND && HIWORD(wParam) == (code) && LOWORD(wParam) == (id), \
                 (this->*(memberFxn))())
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

// void memberFxn(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, memberFxn)                                                      \
    NQX_MAP_CALL(message == WM_NOTIFY &&                                                    \
                     reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(code) &&   \
                     reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id), \
                 (this->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), pResult))

// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(msg, memberFxn) \
    NQX_MAP_CALL(message == (msg), *pResult = (this->*(memberFxn))(wParam, lParam))

// Thread messages of a CWinThread: void memberFxn(WPARAM, LPARAM)
#define ON_THREAD_MESSAGE(msg, memberFxn) NQX_MAP_CALL(message == (msg), (this->*(memberFxn))(wParam, lParam))

// Reflected notifications, handled by the control itself. ON_CONTROL_REFLECT keeps the parent
// from seeing the notification; with ON_CONTROL_REFLECT_EX a handler answering FALSE lets the
// parent handle it too.
#define ON_CONTROL_REFLECT(code, memberFxn) \
    NQX_MAP_CALL(message == WM_REFLECT_BASE + WM_COMMAND && HIWORD(wParam) == (code), (this->*(memberFxn))())
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                                                         \
    if (message == WM_REFLECT_BASE + WM_COMMAND && HIWORD(wParam) == (code) && (this->*(memberFxn))()) \
        return TRUE;
#define ON_NOTIFY_REFLECT(code, memberFxn)                                              \
    NQX_MAP_CALL(message == WM_REFLECT_BASE + WM_NOTIFY &&                              \
                     reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(code), \
                 (this->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), pResult))
// HBRUSH CtlColor(CDC*, UINT): a null brush leaves the colours to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                            \
    if (message >= WM_REFLECT_BASE + WM_CTLCOLORMSGBOX && message <= WM_REFLECT_BASE + WM_CTLCOLORSTATIC) { \
        CDC reflectedDc(reinterpret_cast<HDC>(wParam));                                                     \
        if (HBRUSH brush = CtlColor(&reflectedDc, message - WM_REFLECT_BASE - WM_CTLCOLORMSGBOX)) {         \
            *pResult = reinterpret_cast<LRESULT>(brush);                                                    \
            return TRUE;                                                                                    \
        }                                                                                                   \
    }

// Window messages, each calling the handler of the fixed name that CWnd declares.
#define ON_WM_CREATE() \
    NQX_MAP_CALL(message == WM_CREATE, *pResult = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() NQX_MAP_CALL(message == WM_DESTROY, OnDestroy())
#define ON_WM_CLOSE() NQX_MAP_CALL(message == WM_CLOSE, OnClose())
#define ON_WM_PAINT() NQX_MAP_CALL(message == WM_PAINT, OnPaint())
#define ON_WM_NCPAINT() NQX_MAP_CALL(message == WM_NCPAINT, OnNcPaint())
#define ON_WM_ERASEBKGND()                          \
    if (message == WM_ERASEBKGND) {                 \
        CDC eraseDc(reinterpret_cast<HDC>(wParam)); \
        *pResult = OnEraseBkgnd(&eraseDc);          \
        return TRUE;                                \
    }
#define ON_WM_CTLCOLOR()                                                                                  \
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {                                   \
        CDC ctlColorDc(reinterpret_cast<HDC>(wParam));                                                    \
        *pResult = reinterpret_cast<LRESULT>(OnCtlColor(                                                  \
            &ctlColorDc, CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX)); \
        return TRUE;                                                                                      \
    }
#define ON_WM_NCHITTEST()                 \
    NQX_MAP_CALL(message == WM_NCHITTEST, \
                 *pResult = OnNcHitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))))
#define ON_WM_HELPINFO() \
    NQX_MAP_CALL(message == WM_HELP, *pResult = OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)))
#define ON_WM_HOTKEY() \
    NQX_MAP_CALL(message == WM_HOTKEY, OnHotKey(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))
#define NQX_ON_MOUSE(msg, handler) \
    NQX_MAP_CALL(message == (msg), \
                 handler(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))))
#define ON_WM_MOUSEMOVE() NQX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() NQX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() NQX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() NQX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MOUSEHOVER() NQX_ON_MOUSE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() NQX_MAP_CALL(message == WM_MOUSELEAVE, OnMouseLeave())
#define ON_WM_SETCURSOR()                                                                                 \
    NQX_MAP_CALL(message == WM_SETCURSOR,                                                                 \
                 *pResult = OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), \
                                        HIWORD(lParam)))
#define ON_WM_SETFOCUS() \
    NQX_MAP_CALL(message == WM_SETFOCUS, OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_KILLFOCUS() \
    NQX_MAP_CALL(message == WM_KILLFOCUS, OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_SHOWWINDOW() \
    NQX_MAP_CALL(message == WM_SHOWWINDOW, OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
#define ON_WM_WINDOWPOSCHANGED() \
    NQX_MAP_CALL(message == WM_WINDOWPOSCHANGED, OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)))
#define ON_WM_TIMER() NQX_MAP_CALL(message == WM_TIMER, OnTimer(static_cast<UINT_PTR>(wParam)))
#define ON_WM_SIZE() \
    NQX_MAP_CALL(message == WM_SIZE, OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_SYSCOMMAND() \
    NQX_MAP_CALL(message == WM_SYSCOMMAND, OnSysCommand(static_cast<UINT>(wParam), lParam))
