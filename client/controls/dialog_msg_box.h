// CDialog_MsgBox: the client's modal message box for its dialogs: a title in the blue band, an
// icon, a read-only text and one or two buttons. Build one on the stack and call ShowMsg once.
#pragma once

#include "button_ex.h"
#include "dialog_ex2.h"
#include "img_button.h"
#include "static_ex.h"
#include "atlimage.h"

class CDialog_MsgBox : public CDialogEx2 {
public:
    // Type bits: MB_OKCANCEL (OK and Cancel) and MB_YESNO (Yes and No); otherwise OK alone.
    // Icon kinds: 0x30 information, 0x10 alert, 0 success; any other value shows no picture.
    enum IconKind : UINT { kIconSuccess = 0, kIconAlert = 0x10, kIconInformation = 0x30 };

    CDialog_MsgBox();

    // Shows the box owned by the window and returns IDOK (OK or Enter), IDCANCEL (Cancel, the
    // close button or Escape), or IDYES / IDNO.
    virtual INT_PTR ShowMsg(HWND owner, CString text, CString title, UINT type, UINT icon);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Enter on a focused button presses that button: drawn by the box, its buttons are never the
    // dialog's default, so the dialog manager would press 确定 whichever had the focus.
    BOOL PreTranslateMessage(MSG* msg) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnCloseClicked() { CDialog::OnCancel(); }
    void OnYesClicked() { EndDialog(IDYES); }
    void OnNoClicked() { EndDialog(IDNO); }

    // The picture of an icon kind, relative to the program's folder; empty for none.
    static const wchar_t* IconPicture(UINT icon);

    HWND m_hOwner = nullptr;
    CString m_strTitle = L"提示";
    CString m_strText;
    UINT m_nType = 0;
    CStaticEx m_staticTitle;
    CButtonEx m_btnOK;
    CButtonEx m_btnCancel;
    CButtonEx m_btnYes;
    CButtonEx m_btnNo;
    CImgButton m_btnClose;
    UINT m_nIcon = 0;
    CEdit m_editText;
    CBrush m_brushGrey;
    CImage m_imageIcon;

    DECLARE_MESSAGE_MAP()

private:
    void PlaceButtons();
    void ShowIcon();
};
