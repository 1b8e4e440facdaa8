// The secure-note editors: CDialog_NewNote (first generation, with the view-on-token-only box)
// and CDialog_Note_7740 (second generation). One editor; the generations differ by the table
// NoteEditorKind: controls, status codes, and whether input errors also get a message box.
#pragma once

#include <cstdint>

#include "NQLComm.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"

struct NoteEditorKind {
    UINT templateId;
    int titleEdit, titleHint, titleCounter, titleMark, textEdit, textHint, textCounter, closeButton;
    int tokenOnlyBox;  // 0: none
    uint32_t exists, missing, full;
    bool messagesForInput;  // first generation: a message box beside the hint
    UINT failureType;       // type of the token-failure messages
};

class DeviceContext;

class CNoteEditor : public CDialogEx2 {
public:
    // The note is saved to the token of `device`.
    CNoteEditor(const NoteEditorKind& kind, DeviceContext& device);

    CString m_strTitle;
    CString m_strText;
    int m_bTokenOnly = 0;
    CString m_strCaption;
    int m_bNew = 0;
    int m_bCheck = 0;
    int m_bItemExists = 1;

    CEditEx m_editTitle;
    CEditEx m_editText;
    CStaticEx m_staticTitleHint;
    CStaticEx m_staticTextHint;
    CStaticEx m_staticTitleCounter;
    CStaticEx m_staticTextCounter;
    CButtonEx m_btnSave;
    CButtonEx m_btnCancel;
    CImgButton m_btnClose;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;

    virtual INT_PTR Message(const CString& text, UINT type, UINT icon);
    virtual bool EnsureLogin();

private:
    void OnFieldChange(CEditEx& edit, const wchar_t* placeholder, CString& last, int limit,
                       CStaticEx& counter, CStaticEx& hint);
    void OnTitleChange();
    void OnTextChange();
    bool Validate();

    const NoteEditorKind& kind_;
    DeviceContext& device_;
    CString m_strLastTitle;
    CString m_strLastText;
};

class CDialog_NewNote : public CNoteEditor {
public:
    explicit CDialog_NewNote(DeviceContext& device);
};

class CDialog_Note_7740 : public CNoteEditor {
public:
    explicit CDialog_Note_7740(DeviceContext& device);
};
