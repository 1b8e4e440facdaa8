// A one-level popup menu: its skin holds a list "menu_list" to which items are added in code. Each
// item reports its click through its own event source, with the menu's owner control as sender.
#pragma once

#include "duilib/UIlib.h"
#include "widgets_export.h"

namespace DuiLib {

class NQLWIDGETS_API CMenuUI_ZR : public CListUI {
public:
    ~CMenuUI_ZR() override;
    // Items of this menu get their button when they are added.
    bool Add(CControlUI* pControl) override;
};

class NQLWIDGETS_API CMenuItemUI_ZR : public CListContainerElementUI {
    friend class CMenuWnd_ZR;

public:
    CMenuItemUI_ZR(LPCTSTR name, LPCTSTR text, CControlUI* owner);
    LPCTSTR GetClass() const override;
    // Adds a button showing the item's text (one more per call).
    void UpdateButtonShow();
    void DoEvent(TEventUI& event) override;

    // Called once, on the first button release over the item; the event's sender is the owner control.
    CEventSource m_OnClick;

private:
    explicit CMenuItemUI_ZR(CControlUI* owner);

    CDuiString m_sItemName;
    CDuiString m_sItemText;
    bool m_bFired;
    CControlUI* m_pOwnerControl;
};

class NQLWIDGETS_API CMenuWnd_ZR : public WindowImplBase {
public:
    CMenuWnd_ZR(LPCTSTR skinFile, CControlUI* owner);
    CMenuWnd_ZR(const CMenuWnd_ZR& other);
    CMenuWnd_ZR& operator=(const CMenuWnd_ZR& other);
    ~CMenuWnd_ZR() override;

    // Creates the window and places it at the point (owner's client coordinates), to the left of or
    // above it where it would pass the screen's right or bottom edge.
    void Init(HWND owner, POINT point);
    void AddItem(CMenuItemUI_ZR* item);
    CControlUI* GetMenuItem(LPCTSTR name);

    LPCTSTR GetWindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    CDuiString GetSkinFolder() override;
    CDuiString GetSkinFile() override;
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    CDuiString m_sSkinFile;
    CControlUI* m_pOwnerControl;
};

}  // namespace DuiLib
