// The popup with every saved site of the open token, most visited first, in rows of five; opened
// from the quick-login page's "更多...". Its sites open like the page's and have the same hint.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basic_window.h"
#include "hint_wnd.h"
#include "quick_login_context.h"
#include "res_config_records.h"
#include "site_records.h"

class DeviceContext;

class MyFlashLoginWnd : public BasicWindow, public DuiLib::IBtnCallBack, public HintMedium {
public:
    explicit MyFlashLoginWnd(DeviceContext& device) : m_device(device) {}
    ~MyFlashLoginWnd() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    // Set by the creator before the window is created; both stay the creator's.
    void SetLayout(const RESCOMM* layout) { m_pLayout = layout; }
    void SetGroups(const std::vector<tagRECOMMEND_GROUP>* groups) { m_pGroups = groups; }

    void BuildSiteList();
    std::wstring FormatSiteTitle(const std::wstring& title) const;
    std::wstring GetSiteIcon(const std::wstring& name) const;

    void OnBtnPressed(DuiLib::CButtonUI* button) override { HideSiteHint(button); }
    void OnBtnHover(DuiLib::CButtonUI* button) override { OnBtnEnter(button); }
    void OnBtnEnter(DuiLib::CButtonUI* button) override { ShowSiteHint(button); }
    void OnBtnLeave(DuiLib::CButtonUI*) override {}
    void ShowSiteHint(DuiLib::CButtonUI* button);
    void HideSiteHint(DuiLib::CButtonUI* button);

    void OnHintEdit() override;
    void OnHintDelete() override;

    HintWnd* GetHintWnd() const { return m_pHint.get(); }
    const std::vector<tagMY_SITE>& Sites() const { return m_sites; }
    DuiLib::CContainerUI* SiteLayout() const { return m_pSites; }
    DuiLib::CPaintManagerUI& PaintManager() { return m_PaintManager; }

    static LRESULT CALLBACK MouseHookProc(int code, WPARAM message, LPARAM data);

private:
    DeviceContext& m_device;
    bool OnSiteClick(void* notification);
    bool OnCloseClick(void* notification);
    // Lists the sites again when the account file changed since they were listed.
    bool OnAccountWatch(void* event);
    void ForgetHoverLabel();

    DuiLib::CControlUI* m_pClose = nullptr;
    DuiLib::CContainerUI* m_pSites = nullptr;
    std::vector<tagMY_SITE> m_sites;
    nqx::quicklogin::ShownAccounts m_shownAccounts;
    std::wstring m_hoverName;
    std::wstring m_hoverText;
    std::unique_ptr<HintWnd> m_pHint;
    const RESCOMM* m_pLayout = nullptr;
    const std::vector<tagRECOMMEND_GROUP>* m_pGroups = nullptr;
    HHOOK m_hook = nullptr;
};
