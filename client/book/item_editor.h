// The password-item editors: CDialog_NewPassword (first generation: category identifiers, the
// title fixed once saved, a power-on check) and CDialog_NewPassword_7740 (second generation: the
// title can change in a second step, most refusals in the hint lines). One editor; the
// generations differ by the table ItemEditorKind and the two save paths.
#pragma once

#include <cstdint>
#include <memory>

#include "NQLComm.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"
#include "threading/window_tasks.h"

struct ItemEditorKind {
    UINT templateId;
    int titleEdit, titleCounter, titleHint, catalogList, toggle, newCatalogEdit, newCatalogCounter,
        newCatalogHint, accountEdit, accountCounter, textEdit, textCounter, textHint, titleMark, closeButton;
    bool secondGeneration;
};

class DeviceContext;

class CItemEditor : public CDialogEx2 {
public:
    // The item is saved to the token of `device`.
    CItemEditor(const ItemEditorKind& kind, DeviceContext& device);

    CString m_strTitle;
    CString m_strAccount;
    CString m_strText;
    int32_t m_nChosenCatalogId = 0;
    wchar_t m_szChosenCatalog[15] = {};
    CString m_strNewCatalog;
    CString m_strOldTitle;  // second generation: the title the token knows the item by
    const tagSECURITYBOOK_ITEM* m_pCatalogs = nullptr;
    uint32_t m_nCatalogCount = 0;
    CString m_strCatalog;
    CString m_strCaption;
    int m_bNew = 0;
    int m_bHasDefaultCatalog = 0;
    int m_bNewCatalog = 0;
    int32_t m_nNextCatalogId = 10000;  // first generation only
    int m_bItemExists = 1;
    // The token took the saved fields, though the editor may still end with Cancel: a new title
    // it then refused, and the person left.
    int m_bTokenChanged = 0;

    CEditEx m_editTitle;
    CEditEx m_editAccount;
    CEditEx m_editText;
    CEditEx m_editNewCatalog;
    CComboBox m_listCatalog;
    CStaticEx m_staticTitleCounter;
    CStaticEx m_staticAccountCounter;
    CStaticEx m_staticTextCounter;
    CStaticEx m_staticNewCatalogCounter;
    CStaticEx m_staticTitleHint;
    CStaticEx m_staticTextHint;
    CStaticEx m_staticNewCatalogHint;
    CImgButton m_btnToggle;
    CImgButton m_btnClose;
    CButtonEx m_btnSave;
    CButtonEx m_btnCancel;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;
    // Escape does nothing while the title change runs: its answer is still to be shown.
    void OnCancel() override;

    // The client message box; tests replace it.
    virtual INT_PTR Message(const CString& text, UINT type, UINT icon);
    // Power-on password check before a first-generation save; tests replace it.
    virtual bool EnsureLogin();

private:
    // One typed field: its edit, placeholder, limit, counter and hint, and the range of lengths
    // that turns the counter red (an empty range: never).
    struct Field {
        CEditEx* edit;
        const wchar_t* placeholder;
        CString* last;
        int limit;
        CStaticEx* counter;
        int redFrom, redTo;
    };
    Field TitleField();
    Field AccountField();
    Field TextField();
    Field NewCatalogField();
    static CString Read(CWnd& edit, const wchar_t* placeholder);

    void InitCatalogList();
    void OnFieldChange(const Field& field);
    void OnFocusLost(int id);
    void OnToggle();
    void ShowHint(CStaticEx& hint, const wchar_t* text = nullptr);
    bool Validate();
    bool ValidateNewCatalog();
    // The category the save stores: the typed new one, or the list's selection.
    void TakeCategory();
    void SaveFirstGeneration();
    void SaveSecondGeneration();
    void FailFirstGeneration(uint32_t status);
    void FailSecondGeneration(uint32_t status);
    // The second step of a second-generation save under a new title, on the token's sequence; the
    // buttons are off until its answer.
    void ChangeTitle();
    void OnTitleChanged(TOKEN_STATUS status);
    void EnableButtons(bool enable);

    const ItemEditorKind& kind_;
    DeviceContext& device_;
    CString m_strLastTitle;
    CString m_strLastAccount;
    CString m_strLastText;
    CString m_strLastNewCatalog;
    std::unique_ptr<WindowTasks> titleChange_;  // made at the first title change
    bool titleChanging_ = false;
};

class CDialog_NewPassword : public CItemEditor {
public:
    explicit CDialog_NewPassword(DeviceContext& device);
};

class CDialog_NewPassword_7740 : public CItemEditor {
public:
    explicit CDialog_NewPassword_7740(DeviceContext& device);
};
