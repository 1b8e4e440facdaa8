// The drop-down list: a box that shows the selected row's text and, when clicked, a list of its
// rows in a window of its own below it. Rows, selection and "itemselect" are the list's.
#pragma once

#include "duilib/ui_list.h"

namespace DuiLib {

class UILIB_API CComboUI : public CListUI {
public:
    CComboUI();
    ~CComboUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Opens the drop-down list (nothing when disabled or without rows).
    bool Activate() override;
    // The open drop-down list's window; null while it is closed.
    HWND GetDropWindow() const;
    void CloseDrop();
    // Height of one row of the drop-down list.
    int GetDropItemHeight() const;

    void SetEnabled(bool bEnable = true) override;
    CControlUI* FindControlAt(POINT pt) override;  // the box itself: its rows are in the drop-down
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

private:
    friend class CComboDropWnd;

    HWND m_hDrop;
    int m_nDropHot;   // row under the mouse in the drop-down, -1 for none
    int m_nDropRows;  // rows shown before the drop-down scrolls
    int m_nItemHeight;
    RECT m_rcTextPadding;
};

}  // namespace DuiLib
