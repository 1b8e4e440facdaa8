// A hint that hovers over its owner while the client is busy. It has no button: whoever runs it
// closes it (WM_CLOSE, from any thread), or the user with Escape.
//
//   auto hint = std::make_unique<UIAutoHoveringMsg>();
//   hint->SetHintText(L"正在更新配置文件，请稍等... ...");  // before CreateWnd
//   hint->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
//   hint->CenterWindow();
//   hint->ShowModal();
#pragma once

#include <string>

#include "basic_window.h"
#include "popups/skinned_window.h"

class UIAutoHoveringMsg : public popups::SkinnedWindow<BasicWindow> {
public:
    UIAutoHoveringMsg();

    void InitWindow() override;

    // The text the window shows once created (and at once when it already exists).
    void SetHintText(const std::wstring& text);
    const std::wstring& GetHintText() const { return m_strHintText; }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring m_strHintText;
    DuiLib::CControlUI* m_pText = nullptr;
};
