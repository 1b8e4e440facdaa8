/*
 * Fills a skinned box with a picture, a title and a text; the two buttons share one handler, and a
 * click on either closes the box with 1.
 */
#include "ui_msgbox.h"

#include "PrefstoreAPI.h"
#include "popup_controls.h"

using namespace DuiLib;

UIMsgbox::UIMsgbox() : SkinnedWindow(L"PopupMsg_UIMsgbox", L"AppSkin_MsgBox.xml") {}

void UIMsgbox::InitWindow() {
    EnableShadowWin(5, true);
    m_pImage = popups::FindControl(m_PaintManager, L"l_image");
    m_pTitle = popups::FindControl(m_PaintManager, L"l_title");
    m_pInfo = popups::FindControl(m_PaintManager, L"l_Info");
    m_pClose =
        popups::WireButton(m_PaintManager, L"btn_close", MakeDelegate(this, &UIMsgbox::OnButtonNotify));
    m_pOK = popups::WireButton(m_PaintManager, L"btn_OK", MakeDelegate(this, &UIMsgbox::OnButtonNotify));
}

const wchar_t* UIMsgbox::PictureOfKind(int kind) {
    switch (kind) {
        case kPictureFinish:
            return L"RES\\finish.png";
        case kPictureInfo:
            return L"RES\\AppSkin_Info.png";
        case kPictureAlert:
            return L"RES\\alert.png";
        default:
            return nullptr;
    }
}

void UIMsgbox::SetMsg(int kind, const std::wstring& title, const std::wstring& text) {
    if (m_pImage) {
        const wchar_t* picture = PictureOfKind(kind);
        // PictureOfKind gives a path relative to the program's folder, which res_path turns into a
        // full path; a kind without a picture, such as 7, passes an empty name instead.
        std::wstring path = picture ? PrefstoreAPI::res_path(picture) : std::wstring();
        m_pImage->SetBkImage(path.c_str());
    }
    popups::SetControlText(m_pTitle, title);
    popups::SetControlText(m_pInfo, text);
}

// Any click from either wired button ends the box with 1; other notifications only return.
bool UIMsgbox::OnButtonNotify(void* notification) {
    if (popups::IsClick(notification)) Close(1);
    return true;
}
