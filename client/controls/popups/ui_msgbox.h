// The client's message box for its DuiLib windows: a picture, a title and a text; OK and the close
// button both end it with 1.
//
//   auto box = std::make_unique<UIMsgbox>();
//   box->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
//   box->SetMsg(UIMsgbox::kPictureInfo, L"提示", L"备份完成");
//   box->CenterWindow();
//   box->ShowModal();
#pragma once

#include <string>

#include "basic_window.h"
#include "popups/skinned_window.h"

class UIMsgbox : public popups::SkinnedWindow<BasicWindow> {
public:
    // Picture kinds of SetMsg; any other kind shows no picture.
    static constexpr int kPictureFinish = 0;
    static constexpr int kPictureInfo = 1;
    static constexpr int kPictureAlert = 2;

    UIMsgbox();

    void InitWindow() override;

    // Shows the kind's picture, the title and the text; call once the window exists.
    void SetMsg(int kind, const std::wstring& title, const std::wstring& text);

    // The picture of a kind relative to the program's folder, or null for a kind without one.
    static const wchar_t* PictureOfKind(int kind);

private:
    bool OnButtonNotify(void* notification);

    DuiLib::CControlUI* m_pImage = nullptr;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pInfo = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
    DuiLib::CControlUI* m_pOK = nullptr;
};
