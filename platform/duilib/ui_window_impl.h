// WindowImplBase: a window built from an XML skin, with the notification pump and message maps.
#pragma once

#include <memory>

#include "duilib/ui_defs.h"
#include "duilib/ui_manager.h"
#include "duilib/ui_shadow.h"
#include "duilib/ui_window.h"

namespace DuiLib {

class CDialogBuilder;

// ---- Notification message maps: a table of (type, control name, handler) per class ----------

class CNotifyPump;
typedef void (CNotifyPump::*DUI_PMSG)(TNotifyUI& msg);

enum DuiSig { DuiSig_end = 0, DuiSig_vn = 1 };

struct DUI_MSGMAP_ENTRY {
    LPCTSTR sMsgType;
    LPCTSTR sCtrlName;
    UINT nSig;
    DUI_PMSG pfn;
};

struct DUI_MSGMAP {
    const DUI_MSGMAP* (*pfnGetBaseMap)();
    const DUI_MSGMAP_ENTRY* lpEntries;
};

#define DUI_DECLARE_MESSAGE_MAP()                              \
private:                                                       \
    static const ::DuiLib::DUI_MSGMAP_ENTRY _messageEntries[]; \
                                                               \
protected:                                                     \
    static const ::DuiLib::DUI_MSGMAP messageMap;              \
    static const ::DuiLib::DUI_MSGMAP* _GetBaseMessageMap();   \
    const ::DuiLib::DUI_MSGMAP* GetMessageMap() const override;

#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
    const ::DuiLib::DUI_MSGMAP* theClass::_GetBaseMessageMap() {                       \
        return &baseClass::messageMap;                                                 \
    }                                                                                  \
    const ::DuiLib::DUI_MSGMAP* theClass::GetMessageMap() const {                      \
        return &theClass::messageMap;                                                  \
    }                                                                                  \
    const ::DuiLib::DUI_MSGMAP theClass::messageMap = {&theClass::_GetBaseMessageMap,  \
                                                       &theClass::_messageEntries[0]}; \
    const ::DuiLib::DUI_MSGMAP_ENTRY theClass::_messageEntries[] = {
#define DUI_ON_MSGTYPE(msgtype, memberFxn) \
    {msgtype, L"", ::DuiLib::DuiSig_vn, static_cast<::DuiLib::DUI_PMSG>(&memberFxn)},
#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn) \
    {msgtype, ctrname, ::DuiLib::DuiSig_vn, static_cast<::DuiLib::DUI_PMSG>(&memberFxn)},
#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn) DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)
#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)
#define DUI_END_MESSAGE_MAP()                  \
    { NULL, NULL, ::DuiLib::DuiSig_end, NULL } \
    }                                          \
    ;

// Finds a notification's handler in the class's map, then in its bases' maps.
class UILIB_API CNotifyPump {
public:
    CNotifyPump();
    virtual ~CNotifyPump();
    bool NotifyPump(TNotifyUI& msg);

protected:
    static const DUI_MSGMAP_ENTRY _messageEntries[];
    static const DUI_MSGMAP messageMap;
    static const DUI_MSGMAP* _GetBaseMessageMap();
    virtual const DUI_MSGMAP* GetMessageMap() const;
};

enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,     // skins as files under the resource folder
    UILIB_ZIP,          // a ZIP file of skins
    UILIB_RESOURCE,     // skins in the module's resources
    UILIB_ZIPRESOURCE,  // a ZIP of skins in the module's resources
};

class UILIB_API WindowImplBase : public CWindowWnd,
                                 public CNotifyPump,
                                 public INotifyUI,
                                 public IMessageFilterUI,
                                 public IDialogBuilderCallback {
public:
    WindowImplBase();
    // A copy is a fresh object: no window, an empty paint manager (one window has one owner).
    WindowImplBase(const WindowImplBase& other);
    WindowImplBase& operator=(const WindowImplBase& other);

    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    ~WindowImplBase() override;

    // Runs once the skin is built and attached, before "windowinit".
    virtual void InitWindow();
    virtual void EnableShadowWin(int size, bool enable);
    virtual void OnClick(TNotifyUI& msg);
    virtual CDuiString GetSkinFolder() = 0;
    virtual CDuiString GetSkinFile() = 0;
    virtual CDuiString GetRootFolder();
    virtual UILIB_RESOURCETYPE GetResourceType() const;
    virtual CDuiString GetZIPFileName() const;
    virtual LPCTSTR GetResourceID() const;
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDeviceChange(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Builds the skin: style without caption, resource folder, the tree, InitWindow, "windowinit".
    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LONG GetStyle();

    // A skin that cannot be built ends the process at once (ExitProcess, no exit handlers) once
    // the user was told. What other processes must not keep from this one (a fill request's
    // credentials in the browser channel) is taken back first by the handler set here.
    static void SetBeforeSkinFailureExit(void (*handler)());
    [[noreturn]] static void ExitForMissingSkin(const CDialogBuilder& builder);

    // INotifyUI: the message map of the class.
    void Notify(TNotifyUI& msg) override;
    // IMessageFilterUI: Escape closes the window (IDCANCEL).
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    // IDialogBuilderCallback: no controls of its own.
    CControlUI* CreateControl(LPCTSTR pstrClass) override;

protected:
    CPaintManagerUI m_PaintManager;
    std::unique_ptr<CWndShadow> m_pShadow;

    DUI_DECLARE_MESSAGE_MAP()
};

}  // namespace DuiLib
