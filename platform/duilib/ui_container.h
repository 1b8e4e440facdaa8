// Containers: the plain container, vertical, horizontal and tab layouts, and the scroll bar.
#pragma once

#include <memory>
#include <vector>

#include "duilib/ui_control.h"

namespace DuiLib {

class CContainerUI;

class UILIB_API CScrollBarUI : public CControlUI {
public:
    CScrollBarUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetOwner(CContainerUI* pOwner);
    int GetScrollRange() const;
    void SetScrollRange(int nRange);
    int GetScrollPos() const;
    void SetScrollPos(int nPos);
    int GetLineSize() const;
    void SetLineSize(int nSize);
    RECT GetThumbRect() const;

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

private:
    CContainerUI* m_pOwner;
    int m_nRange;
    int m_nPos;
    int m_nLineSize;
    DWORD m_dwThumbColor;
    DWORD m_dwThumbHotColor;
    UINT m_uThumbState;
    POINT m_ptDrag;
    int m_nDragPos;
};

class UILIB_API CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // The items as the container shows them to its users (a list: its rows).
    virtual CControlUI* GetItemAt(int iIndex) const;
    virtual int GetItemIndex(CControlUI* pControl) const;
    virtual int GetCount() const;
    // The container takes ownership of the control it is given, also when adding fails.
    virtual bool Add(CControlUI* pControl);
    virtual bool AddAt(CControlUI* pControl, int iIndex);
    // Removes and destroys the control (kept until the current message is handled), or with
    // bDoNotDestroy hands it back unowned to the caller.
    virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
    virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
    virtual void RemoveAll();

    RECT GetInset() const;
    void SetInset(RECT rcInset);
    int GetChildPadding() const;
    void SetChildPadding(int iPadding);
    bool IsMouseChildEnabled() const;
    void SetMouseChildEnabled(bool bEnable = true);

    void EnableScrollBar(bool bEnableVertical = true);
    CScrollBarUI* GetVerticalScrollBar() const;
    SIZE GetScrollPos() const;
    SIZE GetScrollRange() const;
    void SetScrollPos(SIZE szPos);
    void LineUp();
    void LineDown();

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    CControlUI* FindControlAt(POINT pt) override;
    CControlUI* FindControlByName(LPCTSTR pstrName) override;
    void CollectControls(std::vector<CControlUI*>& out) override;

protected:
    // The rectangle children are laid out in: the item less inset and scroll bar.
    RECT ContentRect(bool withScrollBar) const;
    void PlaceFloat(CControlUI* pControl, const RECT& rcParent);
    // Shows or hides the scroll bar for a content height and places it.
    void UpdateScrollBar(int contentHeight, const RECT& rc);

    std::vector<std::unique_ptr<CControlUI>> m_items;
    RECT m_rcInset;
    int m_iChildPadding;
    bool m_bMouseChildEnabled;
    std::unique_ptr<CScrollBarUI> m_pVerticalScrollBar;
    int m_nScrollY;
};

class UILIB_API CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class UILIB_API CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class UILIB_API CTabLayoutUI : public CContainerUI {
public:
    CTabLayoutUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    int GetCurSel() const;
    // Shows the page of that index and hides the others; "tabselect" tells the window.
    bool SelectItem(int iIndex);
    bool SelectItem(CControlUI* pControl);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

private:
    int m_iCurSel;
    int m_iInitSel;
};

}  // namespace DuiLib
