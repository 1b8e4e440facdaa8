// CDialog: a dialog from a template in the program's resources, of the system dialog class
// "#32770". DoModal runs its own modal loop (so PreTranslateMessage of the dialog and its controls
// sees every message); Create makes it modeless. Data exchange binds and moves control values.
#pragma once

#include <windows.h>

#include "mfc/wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// Binds (subclasses) the template control to the member object, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);

// The owner of a modal window about to open over `given` (null: none given): the window the person
// works in, as DoModal takes it (nqx::win::ModalOwner with the main window as the default).
HWND AfxGetModalOwner(HWND given);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDHelp(templateId), m_pParentWnd(parent) {}
    ~CDialog() override;

    UINT m_nIDHelp = 0;  // the template id
    CWnd* m_pParentWnd = nullptr;

    // Creates the dialog, disables its owner and runs the modal loop until EndDialog. Returns the
    // result given to EndDialog, or -1 when the dialog could not be created. The owner is the
    // parent's top-level window, or the window the person works in when no parent was given or
    // the parent is disabled (AfxGetModalOwner); it gets the activation back at the end.
    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    BOOL PreTranslateMessage(MSG* msg) override;
    void GotoDlgCtrl(CWnd* control) {
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
    }

    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(HWND owner);
    bool continueModal_ = false;
    bool modal_ = false;
    int modalResult_ = -1;
};

// CDialogEx: a CDialog that can paint its background in one colour.
class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
    void SetBackgroundColor(COLORREF color, BOOL repaint = TRUE);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

    DECLARE_MESSAGE_MAP()

private:
    CBrush background_;
};
