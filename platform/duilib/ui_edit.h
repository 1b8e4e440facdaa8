// CEditUI: a one-line text field. While it has the focus a native EDIT window sits over it (caret,
// selection, clipboard, input method); otherwise the control draws its text itself.
#pragma once

#include <memory>

#include "duilib/ui_button.h"

namespace DuiLib {

class CEditWnd;

class UILIB_API CEditUI : public CLabelUI {
public:
    CEditUI();
    ~CEditUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetEnabled(bool bEnable = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetText(LPCTSTR pstrText) override;
    void SetMaxChar(UINT uMax);
    UINT GetMaxChar() const;
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const;
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const;
    void SetPasswordChar(TCHAR cPasswordChar);
    TCHAR GetPasswordChar() const;
    // Keeps the input method (and with it Chinese input) away from the field.
    void DisableChinese(bool bDisable);
    bool IsChineseDisabled() const;
    void SetNativeEditBkColor(DWORD dwBkColor);
    DWORD GetNativeEditBkColor() const;
    // A grey hint drawn while the field is empty and not being edited; never part of the text.
    void SetTipValue(LPCTSTR pstrTip);
    LPCTSTR GetTipValue() const;
    void SetTipValueColor(DWORD dwColor);
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll();
    // The native window while the field is being edited, else null.
    HWND GetNativeWindow() const;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

private:
    friend class CEditWnd;
    void OpenNativeWindow();
    void CloseNativeWindow();
    void OnNativeTextChanged(LPCTSTR text);
    void OnNativeWindowGone();
    void TakeStrayKeyboard();
    RECT NativeRect() const;

    std::unique_ptr<CEditWnd> m_pWindow;
    UINT m_uMaxChar;
    bool m_bReadOnly;
    bool m_bPasswordMode;
    bool m_bDisableChinese;
    TCHAR m_cPasswordChar;
    DWORD m_dwEditbkColor;
    UINT m_uButtonState;
    CDuiString m_sTipValue;
    DWORD m_dwTipValueColor = 0xFFBAC0C5;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

}  // namespace DuiLib
