// A popup grid of 9 x 9 option buttons in which the user picks a layout of rows and columns; the
// choice goes to the target window as WM_LAYOUT_STYLE_PICKED.
#pragma once

#include "basic_window.h"

// wParam: low byte the rows (1-9), second byte the columns (1-9); lParam 0.
inline constexpr UINT WM_LAYOUT_STYLE_PICKED = WM_USER + 200;

class NQLWIDGETS_API CStyleSel : public BasicWindow {
public:
    CStyleSel();
    CStyleSel(const CStyleSel& other);
    CStyleSel& operator=(const CStyleSel& other);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The window that receives the choice.
    void SetTargetWindow(HWND target);
    HWND GetTargetWindow() const;

    void ButtonClick(DuiLib::TNotifyUI& msg);
    void ButtonHover(DuiLib::TNotifyUI& msg);
    bool OnEvent(void* param);
    bool OnNotify(void* param);

private:
    // Row and column of a grid button's name, false for any other control.
    static bool GridCell(DuiLib::CControlUI* control, int& row, int& column);
    DuiLib::COptionUI* GridButton(int row, int column);

    HWND m_hTarget;
    DuiLib::CLabelUI* m_pInfo;

    DUI_DECLARE_MESSAGE_MAP()
};
