// A modal message box of the library: a window with an icon, a title, a text and one of four sets of
// buttons, and a hidden text window whose skin keeps message texts under keys.
#pragma once

#include <string>

#include "basic_window.h"

namespace DuiLib {

enum MessageIcoType : int32_t { MSGICO_NOTICE = 0, MSGICO_INFO = 1, MSGICO_ERROR = 2, MSGICO_HELP = 3 };
enum MessageBtnType : int32_t {
    MSGBTN_OK = 0,
    MSGBTN_OKCANCEL = 1,
    MSGBTN_YESNO = 2,
    MSGBTN_YESNOCANCEL = 3
};

class NQLWIDGETS_API UIMessageWnd : public BasicWindow {
public:
    explicit UIMessageWnd(int* result);
    ~UIMessageWnd() override;
    LPCTSTR GetWindowClassName() const override;
    CDuiString GetSkinFile() override;
    void InitWindow() override;

    std::string m_message;
    std::string m_tip;
    MessageIcoType m_icon;
    MessageBtnType m_buttons;

private:
    bool OnCloseButton(void* param);
    bool OnButton(void* param);

    int* m_pResult;
    CControlUI* m_pButtons[8];
    CControlUI* m_pClose;
    CControlUI* m_pIcon;
    CControlUI* m_pTip;
    CControlUI* m_pText;
    CTabLayoutUI* m_pPages;
};

class NQLWIDGETS_API UIMessageText : public BasicWindow {
public:
    UIMessageText();
    ~UIMessageText() override;
    LPCTSTR GetWindowClassName() const override;
    CDuiString GetSkinFile() override;
    void InitWindow() override;

    // The text kept under the key, or the key itself.
    CDuiString Lookup(const CDuiString& key);

    // The one text window of the process, made (hidden) on first use.
    static UIMessageText* Instance();

private:
    CControlUI* m_pText;
};

class NQLWIDGETS_API UIMessageBox {
public:
    static int Show(HWND owner, const std::string& message);
    static int Show(HWND owner, const std::string& message, const std::string& tip);
    static int Show(HWND owner, const std::string& message, const std::string& tip, MessageIcoType icon);
    static int Show(HWND owner, const std::string& message, const std::string& tip, MessageIcoType icon,
                    MessageBtnType buttons);
    // The message (or a key of the text window) with the title of the icon type.
    static int Show(HWND owner, const std::string& messageOrKey, MessageIcoType icon, MessageBtnType buttons);

    static std::string GetMessageText(const std::string& key);
    // The text under the key used as a printf format (at most 2047 characters of result).
    static std::string MSG_TXT(const char* key, ...);
};

}  // namespace DuiLib
