/*
 * Shows modal message boxes and looks up message texts kept by a hidden window's skin. Each Show
 * builds a UIMessageWnd that holds a pointer to a local int, runs it modally, destroys it and
 * returns that int. The int stays 0 when the box closes without an answer button. InitWindow reads
 * the icon, tip, text and button-set fields, wires the close button and the selected page's
 * buttons, and records each answer through the pointer. UIMessageText is made once and kept for
 * the process. Its paint manager's default attribute lists serve as a table from key to text for
 * the key-taking Show, GetMessageText and MSG_TXT.
 */
#include "message_box.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "basic_window_map.h"
#include "data_conver.h"

namespace DuiLib {

namespace {

constexpr wchar_t kMessageSkin[] = L"Widgets_MessagerWnd.xml";
constexpr wchar_t kTextSkin[] = L"Widgets_MessageTextWnd.xml";

// A skin button name and the Windows dialog code that a click on it makes Show return.
struct ButtonCode {
    const wchar_t* name;
    int code;
};
// The buttons in the order of the window's fields, with what each answers.
constexpr ButtonCode kButtons[8] = {
    {L"btn_ok_ok", IDOK},
    {L"btn_okCancel_ok", IDOK},
    {L"btn_okCancel_cancel", IDCANCEL},
    {L"btn_yesNo_yes", IDYES},
    {L"btn_yesNo_no", IDNO},
    {L"btn_yesNoCancel_yes", IDYES},
    {L"btn_yesNoCancel_no", IDNO},
    {L"btn_yesNoCancel_cancel", IDCANCEL},
};
// The buttons of each page (first index and count into kButtons).
constexpr struct { int first, count; } kPages[4] = {{0, 1}, {1, 2}, {3, 2}, {5, 3}};

// Indexed by MessageIcoType; notice and info share one image.
constexpr const wchar_t* kIcons[4] = {L"Widgets_message_info.png", L"Widgets_message_info.png",
                                      L"Widgets_message_error.png", L"Widgets_message_help.png"};
// Indexed by MessageIcoType; each names a label in the message skin whose text becomes the tip in
// the key-taking Show.
constexpr const wchar_t* kTitleLabels[4] = {L"lbl_title_notice", L"lbl_title_info", L"lbl_title_error",
                                            L"lbl_title_help"};

// Made by UIMessageText::Instance on first use and never freed.
UIMessageText* g_textWindow = nullptr;

// The window is destroyed before result is read, so it never outlives the local int that its
// m_pResult points to.
int RunBox(std::unique_ptr<UIMessageWnd> window, int& result) {
    window->CenterWindow();
    window->ShowModal();
    window.reset();
    return result;
}

}  // namespace

// ---- UIMessageWnd ----------------------------------------------------------------------------

UIMessageWnd::UIMessageWnd(int* result)
    : m_icon(MSGICO_NOTICE),
      m_buttons(MSGBTN_OK),
      m_pResult(result),
      m_pButtons{},
      m_pClose(nullptr),
      m_pIcon(nullptr),
      m_pTip(nullptr),
      m_pText(nullptr),
      m_pPages(nullptr) {}

UIMessageWnd::~UIMessageWnd() = default;

LPCTSTR UIMessageWnd::GetWindowClassName() const {
    return L"MessagerWnd";
}
CDuiString UIMessageWnd::GetSkinFile() {
    return kMessageSkin;
}

void UIMessageWnd::InitWindow() {
    m_pClose = m_PaintManager.FindControl(L"btn_close");
    if (m_pClose) m_pClose->OnNotify += MakeDelegate(this, &UIMessageWnd::OnCloseButton);

    m_pIcon = m_PaintManager.FindControl(L"message_image");
    // An icon value outside 0..3 leaves the skin's own image in place.
    if (m_pIcon && m_icon >= 0 && m_icon <= 3) m_pIcon->SetBkImage(kIcons[m_icon]);

    m_pTip = m_PaintManager.FindControl(L"lbl_tip");
    if (m_pTip) m_pTip->SetText(DataConver::StringToDuiString(m_tip));
    m_pText = m_PaintManager.FindControl(L"txt_msg");
    if (m_pText) m_pText->SetText(DataConver::StringToDuiString(m_message));

    // Each button is looked up by its name in kButtons, so m_pButtons[i] and kButtons[i] share an
    // index; a button missing from the skin stays null.
    for (int i = 0; i < 8; ++i) m_pButtons[i] = m_PaintManager.FindControl(kButtons[i].name);
    CControlUI* pages = m_PaintManager.FindControl(L"tab_layout_btn");
    m_pPages = pages ? static_cast<CTabLayoutUI*>(pages->GetInterface(L"TabLayout")) : nullptr;
    if (m_pPages) {
        // An unknown set shows the OK page, whose button then answers like any other.
        bool known = m_buttons >= 0 && m_buttons <= 3;
        // Example: MSGBTN_YESNO (2) selects page 2, whose entry {3, 2} wires kButtons[3] and
        // kButtons[4], the yes and no buttons.
        int page = known ? m_buttons : 0;
        m_pPages->SelectItem(page);
        for (int i = 0; i < kPages[page].count; ++i) {
            // Only the shown page's buttons get the handler; buttons on other pages stay unwired.
            if (CControlUI* button = m_pButtons[kPages[page].first + i])
                button->OnNotify += MakeDelegate(this, &UIMessageWnd::OnButton);
        }
    }
    BasicWindowMap::GetInstance()->Insert(kMessageSkin, this);
}

bool UIMessageWnd::OnCloseButton(void* param) {
    auto* msg = static_cast<TNotifyUI*>(param);
    // This path leaves *m_pResult untouched, so closing through this button makes Show return 0.
    if (msg->sType == DUI_MSGTYPE_CLICK) Close(1);
    return true;
}

bool UIMessageWnd::OnButton(void* param) {
    auto* msg = static_cast<TNotifyUI*>(param);
    if (msg->sType != DUI_MSGTYPE_CLICK || !msg->pSender) return true;
    CDuiString name = msg->pSender->GetName();
    // The sender's name picks its code. Two names answering the same code (such as both OK
    // buttons) is harmless, since names are unique.
    for (const ButtonCode& b : kButtons) {
        if (name == b.name) {
            // With a null result pointer, the box still closes but reports nothing.
            if (m_pResult) *m_pResult = b.code;
            Close(1);
            break;
        }
    }
    return true;
}

// ---- UIMessageText ---------------------------------------------------------------------------

UIMessageText::UIMessageText() : m_pText(nullptr) {}
UIMessageText::~UIMessageText() = default;

LPCTSTR UIMessageText::GetWindowClassName() const {
    return L"UIMessageText";
}
CDuiString UIMessageText::GetSkinFile() {
    return kTextSkin;
}
void UIMessageText::InitWindow() {
    m_pText = m_PaintManager.FindControl(L"msg_text");
}

CDuiString UIMessageText::Lookup(const CDuiString& key) {
    LPCTSTR kept = m_PaintManager.GetDefaultAttributeList(key);
    // A key with a kept attribute list yields that text; any other string comes back as it is, so
    // plain messages pass through Lookup unchanged.
    return kept ? CDuiString(kept) : key;
}

UIMessageText* UIMessageText::Instance() {
    if (!g_textWindow) {
        g_textWindow = new UIMessageText;  // lives until the process ends
        // Created without an owner and not shown here; it is used for its paint manager's skin
        // data and its label.
        g_textWindow->CreateWnd(NULL, WND_POS_NONE, APP_MODULE_POPUP);
    }
    return g_textWindow;
}

// ---- UIMessageBox ----------------------------------------------------------------------------

int UIMessageBox::Show(HWND owner, const std::string& message) {
    // Each shorter overload calls the next with defaults: no tip, the notice icon, then the OK
    // button.
    return Show(owner, message, std::string());
}
int UIMessageBox::Show(HWND owner, const std::string& message, const std::string& tip) {
    return Show(owner, message, tip, MSGICO_NOTICE);
}
int UIMessageBox::Show(HWND owner, const std::string& message, const std::string& tip, MessageIcoType icon) {
    return Show(owner, message, tip, icon, MSGBTN_OK);
}

int UIMessageBox::Show(HWND owner, const std::string& message, const std::string& tip, MessageIcoType icon,
                       MessageBtnType buttons) {
    int result = 0;
    auto window = std::make_unique<UIMessageWnd>(&result);
    window->m_message = message;
    window->m_tip = tip;
    window->m_icon = icon;
    window->m_buttons = buttons;
    // The fields are set before CreateWnd, so they are in place when the window initialises.
    window->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    return RunBox(std::move(window), result);
}

int UIMessageBox::Show(HWND owner, const std::string& messageOrKey, MessageIcoType icon,
                       MessageBtnType buttons) {
    int result = 0;
    auto window = std::make_unique<UIMessageWnd>(&result);
    window->m_icon = icon;
    window->m_buttons = buttons;
    window->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    CPaintManagerUI* pm = window->GetPaintManagerUI();

    CDuiString text = UIMessageText::Instance()->Lookup(DataConver::StringToDuiString(messageOrKey));
    // Texts may hold line breaks as the two characters backslash and n; these become real line
    // breaks here.
    text.Replace(L"\\n", L"\n");
    if (CControlUI* label = pm->FindControl(L"txt_msg")) label->SetText(text);
    if (icon >= 0 && icon <= 3) {
        CControlUI* title = pm->FindControl(kTitleLabels[icon]);
        CControlUI* tip = pm->FindControl(L"lbl_tip");
        // Example: MSGICO_ERROR (2) copies the text of lbl_title_error into lbl_tip; if either
        // label is missing, the tip is left as it is.
        if (title && tip) tip->SetText(title->GetText());
    }
    return RunBox(std::move(window), result);
}

std::string UIMessageBox::GetMessageText(const std::string& key) {
    UIMessageText* texts = UIMessageText::Instance();
    CDuiString found = texts->Lookup(DataConver::StringToDuiString(key));
    CDuiString read = found;
    // The text is written into the hidden label and read back, so the result is whatever the label
    // holds after SetText.
    if (CControlUI* label = texts->GetPaintManagerUI()->FindControl(L"msg_text")) {
        label->SetText(found);
        read = label->GetText();
    }
    // An empty text, as from an empty key, returns the key unchanged.
    return read.IsEmpty() ? key : DataConver::DuiStringToString(read);
}

std::string UIMessageBox::MSG_TXT(const char* key, ...) {
    // A null key is looked up as an empty string.
    std::string format = GetMessageText(key ? key : "");
    char buffer[2048] = {};
    va_list args;
    va_start(args, key);
    // The looked-up text is the format, so its conversions must match the arguments passed. When
    // the output exceeds the buffer, vsnprintf writes 2047 characters and returns the full length,
    // which is still positive.
    int n = std::vsnprintf(buffer, sizeof(buffer), format.c_str(), args);
    va_end(args);
    // n <= 0 covers empty output and an encoding error; a longer result is returned cut to 2047
    // characters.
    return n <= 0 ? std::string() : std::string(buffer);
}

}  // namespace DuiLib
