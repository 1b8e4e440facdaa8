// The side panel's two-button confirmation: two text rows, a title naming the site, delete and
// cancel. The answer goes into the caller's integer: 1 delete, -1 cancel or close; the caller sets
// it to -1 first, so any other way of closing reads as -1.
//
//   int result = -1;
//   UIMsgBoxFloat box;
//   box.CreateWnd(panel::BrowserFrame(), WND_POS_NONE, APP_MODULE_POPUP);
//   box.SetMessage(L"是否删除该账号？", L"");
//   box.SetTitleSite(site);
//   box.SetResultTarget(&result);
//   box.CenterWindow();
//   box.ShowModal();
#pragma once

#include <string>

#include "basic_window.h"

class UIMsgBoxFloat : public BasicWindow {
public:
    LPCTSTR GetWindowClassName() const override;
    ~UIMsgBoxFloat() override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;

    void SetMessage(const std::wstring& row1, const std::wstring& row2);
    void SetTitleSite(const std::wstring& site);
    void SetPageUrl(const std::wstring& url);
    void SetResultTarget(int* result);

private:
    bool OnButton(void* argument);

    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pRow1 = nullptr;
    DuiLib::CControlUI* m_pRow2 = nullptr;
    std::wstring m_site;
    std::wstring m_pageUrl;
    int* m_pResult = nullptr;
};

// The main window's one-button box without a modal loop (the wait box of an automatic backup).
namespace UIMsgBoxFloatOneBtn {
// Ends the box's modal loop; a box shown without one is destroyed, on the thread that owns it.
void Close(BasicWindow* box);
// Hides "btn_OK" and "btn_close"; title, text and picture stay.
void HideButtons(BasicWindow* box);
}  // namespace UIMsgBoxFloatOneBtn
