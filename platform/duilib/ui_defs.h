// Events, notifications, the interfaces a window implements, and delegates.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "duilib/duilib_export.h"
#include "duilib/ui_string.h"

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

// Notification types sent through CPaintManagerUI::SendNotify.
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"
#define DUI_MSGTYPE_ITEMCLICK L"itemclick"
#define DUI_MSGTYPE_ITEMACTIVATE L"itemactivate"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_RETURN L"return"
#define DUI_MSGTYPE_SETFOCUS L"setfocus"
#define DUI_MSGTYPE_KILLFOCUS L"killfocus"
#define DUI_MSGTYPE_MOUSEENTER L"mouseenter"
#define DUI_MSGTYPE_MOUSELEAVE L"mouseleave"
#define DUI_MSGTYPE_TIMER L"timer"
#define DUI_MSGTYPE_TABSELECT L"tabselect"
#define DUI_MSGTYPE_HEADERCLICK L"headerclick"
#define DUI_MSGTYPE_SCROLL L"scroll"
// Sent by menus built on this library when one of their items is chosen.
#define DUI_MSGTYPE_MENUSELECT L"menuselect"

// Input events routed by the paint manager to a control (TEventUI::Type).
enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT__LAST,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual void Notify(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

class IMessageFilterUI {
public:
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

// Asked by the dialog builder for element names it does not know.
class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

// A callable that a CEventSource keeps; param is the TEventUI* or TNotifyUI* being delivered.
class UILIB_API CDelegateBase {
public:
    virtual ~CDelegateBase();
    virtual std::unique_ptr<CDelegateBase> Copy() const = 0;
    virtual bool Invoke(void* param) = 0;
    virtual bool SameAs(const CDelegateBase& other) const = 0;
};

class CDelegateStatic : public CDelegateBase {
public:
    using Fn = bool (*)(void*);
    explicit CDelegateStatic(Fn fn) : fn_(fn) {}
    std::unique_ptr<CDelegateBase> Copy() const override { return std::make_unique<CDelegateStatic>(*this); }
    bool Invoke(void* param) override { return fn_(param); }
    bool SameAs(const CDelegateBase& other) const override {
        auto* o = dynamic_cast<const CDelegateStatic*>(&other);
        return o && o->fn_ == fn_;
    }

private:
    Fn fn_;
};

template <class O, class T>
class CDelegate : public CDelegateBase {
public:
    using Fn = bool (T::*)(void*);
    CDelegate(O* object, Fn fn) : object_(object), fn_(fn) {}
    std::unique_ptr<CDelegateBase> Copy() const override { return std::make_unique<CDelegate>(*this); }
    bool Invoke(void* param) override { return (object_->*fn_)(param); }
    bool SameAs(const CDelegateBase& other) const override {
        auto* o = dynamic_cast<const CDelegate*>(&other);
        return o && o->object_ == object_ && o->fn_ == fn_;
    }

private:
    O* object_;
    Fn fn_;
};

template <class O, class T>
CDelegate<O, T> MakeDelegate(O* object, bool (T::*fn)(void*)) {
    return CDelegate<O, T>(object, fn);
}

inline CDelegateStatic MakeDelegate(bool (*fn)(void*)) {
    return CDelegateStatic(fn);
}

// The delegates attached to one event of a control, called in the order they were added.
class UILIB_API CEventSource {
public:
    CEventSource();
    CEventSource(const CEventSource&) = delete;
    CEventSource& operator=(const CEventSource&) = delete;
    ~CEventSource();

    explicit operator bool() const;
    void operator+=(const CDelegateBase& d);
    void operator+=(bool (*fn)(void*));
    void operator-=(const CDelegateBase& d);
    void operator-=(bool (*fn)(void*));
    // Calls every delegate; false as soon as one answers false (the rest are then skipped).
    bool operator()(void* param);

private:
    std::vector<std::unique_ptr<CDelegateBase>> delegates_;
};

}  // namespace DuiLib
