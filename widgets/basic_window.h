// BasicWindow: the base of every skinned window of the client and of this library.
#pragma once

#include <cstdint>

#include "duilib/UIlib.h"
#include "widgets_export.h"

class WindowContainer;

// Pane of a WindowContainer a window is placed in; 0 is a popup outside any container.
enum WND_POS : int32_t {
    WND_POS_NONE = 0,
    WND_POS_LEFT = 1,    // leading pane
    WND_POS_RIGHT = 2,   // trailing pane
    WND_POS_CENTER = 3,  // middle pane
    WND_POS_TOP = 4,     // leading pane of a vertical container
    WND_POS_BOTTOM = 5,  // trailing pane of a vertical container
};

// Module number of a window: chooses how CreateWnd makes it and finds it again (FindWnd).
enum APP_MODULE : int32_t {
    APP_MODULE_FLOAT_PANEL = 800,  // any number without a meaning of its own gets the default style
    APP_MODULE_POPUP = 805,        // owned popup, hidden, sized by its skin
    APP_MODULE_FRAME = 808,        // top-level frame
};

class NQLWIDGETS_API BasicWindow : public DuiLib::WindowImplBase {
public:
    BasicWindow();
    // The folder text is kept (not owned) for derived windows; GetSkinFolder does not read it.
    explicit BasicWindow(LPCTSTR skinFolder);
    BasicWindow(const BasicWindow& other);
    BasicWindow& operator=(const BasicWindow& other);

    LPCTSTR GetWindowClassName() const override;
    // Takes the message window's registry entry out when it points to this window.
    ~BasicWindow() override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    DuiLib::CDuiString GetRootFolder() override;
    // Files (1) when the resource folder exists, else a packed resource (4).
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;

    // Creates the window with the style its module asks for; stores module and position after.
    virtual void CreateWnd(HWND owner, WND_POS pos, APP_MODULE module);
    // Points DuiLib at another resource folder and reloads the pictures of every window.
    virtual void ChangeSkin(LPCTSTR resourcePath);
    // One-time set-up once the skin is built ("windowinit"); nothing in the base.
    virtual void Init();
    virtual bool IsInit();
    virtual BasicWindow* FindWnd(APP_MODULE module);
    virtual WindowContainer* GetParent();
    virtual void SetParent(WindowContainer* parent);
    virtual APP_MODULE GetAppModule();
    virtual WND_POS GetLayoutPos();
    // Shows (taking the focus) or hides the window and remembers the value.
    virtual void ShowWnd(bool show);
    virtual bool IsShowWnd();
    virtual bool ExcuteTask(int task, UINT code, LPARAM param);
    virtual DuiLib::CPaintManagerUI* GetPaintManagerUI();

    // Runs Init on every "windowinit"; other notifications are left to the controls' delegates.
    void Notify(DuiLib::TNotifyUI& msg) override;

    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                HMENU hMenu = NULL);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = NULL);

protected:
    WindowContainer* m_pParentContainer;
    WND_POS m_layoutPos;
    APP_MODULE m_appModule;
    LPCTSTR m_skinFolderText;
    bool m_bShow;
    bool m_bInit;
};
