// A client dialog with one of each control, bound as the client's dialogs bind them.
#pragma once

#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"
#include "ansi_text_limit.h"
#include "controls_test_ids.h"

// Stands up the dialog from template IDD_GALLERY with one member per control. DoDataExchange
// attaches each member to its template control by ID, and OnInitDialog then sets their modes and
// text. The message map sends the limited edit's change notifications and the image button's
// clicks to the two handlers below.
class GalleryDialog : public CDialogEx2 {
public:
    GalleryDialog() : CDialogEx2(IDD_GALLERY) {}

    CButtonEx button, flatButton, disabledButton;
    CImgButton imgButton;
    CStaticEx text, roundRect, grayFrame, line;
    CEditEx placeholderEdit, linkEdit, limitedEdit;
    // The limited edit's state: the text KeepWithinAnsiBytes compares against, the byte count it
    // last returned, and the code page it measures in (the system ANSI page unless a test sets
    // another).
    CString lastLimited;
    int limitedBytes = 0;
    UINT limitCodePage = CP_ACP;
    int imgClicks = 0;

    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_G_BUTTON, button);
        DDX_Control(dx, IDC_G_BUTTON_FLAT, flatButton);
        DDX_Control(dx, IDC_G_BUTTON_DISABLED, disabledButton);
        DDX_Control(dx, IDC_G_IMGBUTTON, imgButton);
        DDX_Control(dx, IDC_G_STATIC_TEXT, text);
        DDX_Control(dx, IDC_G_STATIC_RECT, roundRect);
        DDX_Control(dx, IDC_G_STATIC_FRAME, grayFrame);
        DDX_Control(dx, IDC_G_STATIC_LINE, line);
        DDX_Control(dx, IDC_G_EDIT_PLACEHOLDER, placeholderEdit);
        DDX_Control(dx, IDC_G_EDIT_LINK, linkEdit);
        DDX_Control(dx, IDC_G_EDIT_LIMITED, limitedEdit);
    }
    BOOL OnInitDialog() override {
        // The base call has to come first: MFC's OnInitDialog runs DoDataExchange, so the members
        // are only attached to their windows after it returns.
        CDialogEx2::OnInitDialog();
        flatButton.m_bFlat = true;
        placeholderEdit.m_strPlaceholder = L"请输入4~14字符的名称";
        // Placeholder mode starts on, with the placeholder itself as the window text.
        placeholderEdit.m_bPlaceholderMode = true;
        placeholderEdit.SetWindowText(placeholderEdit.m_strPlaceholder);
        linkEdit.m_bLinkMode = true;
        linkEdit.SetWindowText(L"https://www.norqix.com/");
        text.SetTextFont(L"微软雅黑", 10, RGB(51, 51, 51));
        return TRUE;
    }
    void OnLimitedChange() {
        // Runs on every EN_CHANGE. The 14 passed here is the same limit the counter shows, so a
        // result of 5 displays "5/14".
        limitedBytes = KeepWithinAnsiBytes(limitedEdit, lastLimited, 14, limitCodePage);
        CString counter;
        counter.Format(L"%d/14", limitedBytes);
        SetDlgItemTextW(m_hWnd, IDC_G_COUNTER, counter);
    }
    void OnImgClicked() { ++imgClicks; }

    DECLARE_MESSAGE_MAP()
};

inline BEGIN_MESSAGE_MAP(GalleryDialog, CDialogEx2)
    ON_EN_CHANGE(IDC_G_EDIT_LIMITED, &GalleryDialog::OnLimitedChange)
        ON_BN_CLICKED(IDC_G_IMGBUTTON, &GalleryDialog::OnImgClicked) END_MESSAGE_MAP()
