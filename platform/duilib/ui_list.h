// The list: an optional header of columns above a scrolling body of rows. Rows are label rows
// (one text) or container rows (any controls, laid out left to right).
#pragma once

#include "duilib/ui_button.h"
#include "duilib/ui_container.h"

namespace DuiLib {

class CListUI;

// How the rows of a list look; set through the list's item* attributes.
struct TListInfoUI {
    // -1 is also the font a label row uses when it has no owner.
    int nFont = -1;
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE | DT_LEFT | DT_END_ELLIPSIS;
    RECT rcTextPadding = {6, 0, 6, 0};
    // Zero means the manager's default font colour is used at paint time.
    DWORD dwTextColor = 0;
    // Used only for rows whose own background colour is zero.
    DWORD dwBkColor = 0;
    DWORD dwSelectedTextColor = 0;
    DWORD dwSelectedBkColor = 0xFFCCE4F7;
    DWORD dwHotTextColor = 0;
    DWORD dwHotBkColor = 0xFFE8F2FB;
    DWORD dwDisabledTextColor = 0xFFA7A6AA;
    // Zero, the default, draws no line under rows.
    DWORD dwLineColor = 0;
    bool bShowHtml = false;
};

// What a list row is to its list.
class IListItemUI {
public:
    // The row's position in the list body, kept up to date by the list after each insert or
    // removal; -1 before the row is added.
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual CListUI* GetOwner() = 0;
    virtual void SetOwner(CListUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    // Changes only the row's own state; selecting through CListUI::SelectItem keeps the list's
    // index in step.
    virtual bool Select(bool bSelect = true) = 0;

protected:
    // Protected and non-virtual, so a row can never be deleted through an IListItemUI pointer.
    ~IListItemUI() = default;
};

class UILIB_API CListHeaderItemUI : public CLabelUI {
public:
    CListHeaderItemUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBorder(HDC hDC) override;

private:
    // Colour of the one-pixel separator at the item's right edge.
    DWORD m_dwSepColor;
};

class UILIB_API CListHeaderUI : public CHorizontalLayoutUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    SIZE EstimateSize(SIZE szAvailable) override;
};

class UILIB_API CListBodyUI : public CVerticalLayoutUI {
public:
    explicit CListBodyUI(CListUI* pOwner);
    LPCTSTR GetClass() const override;
    void DoEvent(TEventUI& event) override;

private:
    // Receives the key presses that reach the body.
    CListUI* m_pOwner;
};

class UILIB_API CListUI : public CVerticalLayoutUI {
public:
    CListUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    CListHeaderUI* GetHeader() const;
    CListBodyUI* GetList() const;
    TListInfoUI* GetListInfo();

    // Rows go to the body, header items to the header; a header replaces the header.
    bool Add(CControlUI* pControl) override;
    // iIndex is a body position; it is ignored for headers and header items.
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    // Counts body controls only, never the header.
    int GetCount() const override;

    int GetCurSel() const;
    // Selects the row (-1: none) and tells the window with "itemselect".
    bool SelectItem(int iIndex, bool bTakeFocus = false);
    void EnsureVisible(int iIndex);
    SIZE GetScrollPos() const;
    void SetScrollPos(SIZE szPos);

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBorder(HDC hDC) override;

private:
    // Sets each row's index to its body position.
    void Reindex();

    CListHeaderUI* m_pHeader;  // owned as this layout's first item
    CListBodyUI* m_pList;      // owned as its second item
    TListInfoUI m_ListInfo;
    // Body index of the selected row, or -1; shifted by AddAt and RemoveAt and reset by RemoveAll.
    int m_iCurSel;
};

class UILIB_API CListLabelElementUI : public CControlUI, public IListItemUI {
public:
    CListLabelElementUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    int GetIndex() const override;
    void SetIndex(int iIndex) override;
    CListUI* GetOwner() override;
    void SetOwner(CListUI* pOwner) override;
    bool IsSelected() const override;
    bool Select(bool bSelect = true) override;
    bool Activate() override;

    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(HDC hDC) override;
    void PaintText(HDC hDC) override;
    void PaintBorder(HDC hDC) override;

private:
    int m_iIndex;
    CListUI* m_pOwner;
    bool m_bSelected;
    // Set on mouse enter and cleared on leave; it picks the hot colours when the row paints.
    bool m_bHot;
};

class UILIB_API CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    CListContainerElementUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    int GetIndex() const override;
    void SetIndex(int iIndex) override;
    CListUI* GetOwner() override;
    void SetOwner(CListUI* pOwner) override;
    bool IsSelected() const override;
    bool Select(bool bSelect = true) override;
    bool Activate() override;

    void DoEvent(TEventUI& event) override;
    void PaintBkColor(HDC hDC) override;
    void PaintBorder(HDC hDC) override;

private:
    int m_iIndex;
    CListUI* m_pOwner;
    bool m_bSelected;
    // Same hover flag as on label rows, used for the background only.
    bool m_bHot;
};

}  // namespace DuiLib
