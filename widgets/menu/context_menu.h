// The nested context menu: a popup window (CMenuWnd) showing a list (CMenuUI) of items
// (CMenuElementUI); an item that holds items opens them in a sub-menu beside it. The open menus are
// receivers of s_context_menu_observer: a chosen item is broadcast there by name, and the menus
// close each other through it.
#pragma once

#include <vector>

#include "duilib/UIlib.h"
#include "notify/context_menu_observer.h"
#include "widgets_export.h"

namespace DuiLib {

class CMenuWnd;

class NQLWIDGETS_API CMenuUI : public CListUI {
public:
    CMenuUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Only menu items are taken (anything else is destroyed and refused); the sub-items of an item
    // stay hidden in this menu.
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;

    // The widest visible item and the sum of their heights.
    SIZE EstimateSize(SIZE szAvailable) override;
};

class NQLWIDGETS_API CMenuElementUI : public CListContainerElementUI {
    friend class CMenuWnd;

public:
    CMenuElementUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DrawItemText(HDC hDC, const RECT& rcItem);
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    bool Activate() override;

    // Opens the sub-menu of this item (nothing when it is open); returns when it has closed.
    void CreateMenuWnd();
    CMenuWnd* GetMenuWnd() const;

private:
    bool HasSubItems();
    void ShowSubItems();
    HWND PaintWindow() const;

    CMenuWnd* m_pWindow;
};

// Creates the menu controls for the skin elements "Menu" and "MenuElement".
class NQLWIDGETS_API CMenuBuilderCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
};

class NQLWIDGETS_API CMenuWnd : public CWindowWnd, public ContextMenuReceiver, public INotifyUI {
public:
    explicit CMenuWnd(HWND hParent = NULL);
    ~CMenuWnd() override;

    // Opens the menu and returns when it has closed; the object then has deleted itself. A
    // top-level menu (no owner item) is built from xml (a skin file of the resource folder, or XML
    // text) at the screen point; a sub-menu shows the owner item's sub-items beside it.
    void Init(CMenuElementUI* pOwner, CControlUI* pControl, STRINGorID xmlKept, STRINGorID xml,
              LPCTSTR pSkinType, POINT point);
    // The item of that name is disabled when the menu is built.
    void SetInvalidIndex(LPCTSTR name);

    LPCTSTR GetWindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    int Receive(ContextMenuParam param) override;
    void Notify(TNotifyUI& msg) override;

    LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    CPaintManagerUI* GetManager();
    // The open menu whose window this is, or null.
    static CMenuWnd* FromWindow(HWND hWnd);

private:
    LRESULT Handle(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void CreateTopLevel();
    void CreateSubMenu();
    // Gives the sub-items back to the owner item, hidden again.
    void ReturnSubItems();

    HWND m_hParent;
    POINT m_BasedPoint;
    CDuiString m_sXml;
    UINT m_uXmlId;
    CDuiString m_sXmlKept;
    CDuiString m_sType;
    CPaintManagerUI m_pm;
    CMenuElementUI* m_pOwner;
    CMenuUI* m_pLayout;
    CControlUI* m_pControl;
    std::vector<CDuiString> m_disabledNames;
    // Where each sub-item sat in the owner item, to put it back there.
    std::vector<std::pair<int, CControlUI*>> m_borrowed;
    // Handlers of this menu on the stack, and a final message that came while one was: the
    // object goes when the last of them returns.
    int m_handling = 0;
    bool m_finalPending = false;
};

}  // namespace DuiLib
