#include "duilib/ui_edit.h"

#include <imm.h>

#include <cwchar>
#include <vector>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"
#include "duilib/ui_window.h"
#include "win/handles.h"

namespace DuiLib {

// The native field: a superclassed EDIT, child of the paint window, living while the control
// has the focus. Its owner keeps it in a unique_ptr and drops it once the window is gone.
class CEditWnd : public CWindowWnd {
public:
    explicit CEditWnd(CEditUI* owner) : owner_(owner) {}
    LPCTSTR GetWindowClassName() const override { return L"DuiLib.EditWnd"; }
    LPCTSTR GetSuperClassName() const override { return L"EDIT"; }

    bool Open() {
        DWORD style = WS_CHILD | ES_AUTOHSCROLL | ES_LEFT;
        if (owner_->m_bPasswordMode) style |= ES_PASSWORD;
        if (owner_->m_bReadOnly) style |= ES_READONLY;
        RECT rc = owner_->NativeRect();
        if (!Create(owner_->m_pManager->GetPaintWindow(), NULL, style, 0, rc)) return false;
        HFONT font = owner_->m_pManager->GetFont(owner_->m_iFont);
        ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        ::SendMessageW(m_hWnd, EM_LIMITTEXT, owner_->m_uMaxChar, 0);
        if (owner_->m_bPasswordMode) ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, owner_->m_cPasswordChar, 0);
        if (owner_->m_bDisableChinese) ::ImmAssociateContext(m_hWnd, NULL);
        quiet_ = true;
        ::SetWindowTextW(m_hWnd, owner_->m_sText);
        quiet_ = false;
        ::SendMessageW(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
        int length = ::GetWindowTextLengthW(m_hWnd);
        ::SendMessageW(m_hWnd, EM_SETSEL, length, length);
        ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        ::SetFocus(m_hWnd);
        return true;
    }

    void Detach() { owner_ = nullptr; }

    // Overwrites the field's text where it stands: the EDIT window replaces a text in its own
    // buffer, and a shorter one (or "") would leave the rest of the old one behind it. It goes one
    // character at a time: a replacement copies what it deletes into a buffer of the EDIT's own,
    // freed unwiped, so a whole text replaced at once would leave a copy of itself in the heap.
    // From the end, so that a replacement the length limit cuts short moves no character still to
    // be overwritten. What the person deleted goes too: the undo buffer keeps it for EM_UNDO.
    void Overwrite() {
        const int length = ::GetWindowTextLengthW(m_hWnd);
        const bool quiet = quiet_;
        quiet_ = true;
        for (int at = length - 1; at >= 0; --at) {
            ::SendMessageW(m_hWnd, EM_SETSEL, at, at + 1);
            ::SendMessageW(m_hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L" "));
        }
        ::SendMessageW(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0);
        quiet_ = quiet;
    }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        switch (uMsg) {
            case WM_KILLFOCUS:
                // Closing inside the focus change would upset it: close right after.
                ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
                break;
            case WM_CLOSE:
                // The keyboard came back before the close posted on losing it: the field stays.
                if (::GetFocus() == m_hWnd) return 0;
                ::DestroyWindow(m_hWnd);
                return 0;
            case WM_DESTROY:
                // The control keeps the text; the window's buffer is freed as it is.
                Overwrite();
                break;
            case OCM__BASE + WM_COMMAND:
                if (HIWORD(wParam) == EN_CHANGE && owner_ && !quiet_) {
                    int length = ::GetWindowTextLengthW(m_hWnd);
                    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
                    ::GetWindowTextW(m_hWnd, text.data(), length + 1);
                    owner_->OnNativeTextChanged(text.data());
                    ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
                }
                return 0;
            case OCM__BASE + WM_CTLCOLOREDIT:
            case OCM__BASE + WM_CTLCOLORSTATIC: {
                DWORD color = owner_ ? owner_->m_dwEditbkColor : 0xFFFFFFFF;
                HDC dc = reinterpret_cast<HDC>(wParam);
                ::SetBkColor(dc, RGB(color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF));
                DWORD text = owner_ && owner_->m_dwTextColor ? owner_->m_dwTextColor : 0xFF000000;
                ::SetTextColor(dc, RGB(text >> 16 & 0xFF, text >> 8 & 0xFF, text & 0xFF));
                brush_.reset(::CreateSolidBrush(RGB(color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF)));
                return reinterpret_cast<LRESULT>(brush_.get());
            }
            case WM_GETDLGCODE:
                // In a page that a dialog hosts, the dialog's key handling asks first: Tab moves
                // between the skin's own controls (below), not the dialog's, which has none here.
                return CWindowWnd::HandleMessage(uMsg, wParam, lParam) | DLGC_WANTTAB;
            case WM_KEYDOWN:
                if (wParam == VK_TAB && owner_ && owner_->m_pManager) {
                    bool back = ::GetKeyState(VK_SHIFT) < 0;
                    owner_->m_pManager->SetNextTabControl(!back);
                    return 0;
                }
                break;
            case WM_CHAR:
                if (wParam == VK_TAB) return 0;
                if (wParam == VK_RETURN) {
                    if (owner_ && owner_->m_pManager)
                        owner_->m_pManager->SendNotify(owner_, DUI_MSGTYPE_RETURN);
                    return 0;
                }
                break;
            default:
                break;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

    void OnFinalMessage(HWND) override {
        // Last use of this object: the owner releases it.
        if (CEditUI* owner = owner_) owner->OnNativeWindowGone();
    }

private:
    CEditUI* owner_;
    bool quiet_ = false;  // setting the text from the control is not a change by the user
    nqx::win::UniqueBrush brush_;
};

CEditUI::CEditUI()
    : m_uMaxChar(255),
      m_bReadOnly(false),
      m_bPasswordMode(false),
      m_bDisableChinese(false),
      m_cPasswordChar(L'*'),
      m_dwEditbkColor(0xFFFFFFFF),
      m_uButtonState(0) {
    m_rcTextPadding = {4, 3, 4, 3};
    m_dwBackColor = 0xFFFFFFFF;
}

CEditUI::~CEditUI() {
    CloseNativeWindow();
}

LPCTSTR CEditUI::GetClass() const {
    return L"EditUI";
}
LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"Edit") == 0 ? this : CLabelUI::GetInterface(pstrName);
}
UINT CEditUI::GetControlFlags() const {
    return IsEnabled() && IsKeyboardEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0;
}

void CEditUI::CloseNativeWindow() {
    if (!m_pWindow) return;
    std::unique_ptr<CEditWnd> window = std::move(m_pWindow);
    window->Detach();
    if (::IsWindow(window->GetHWND())) ::DestroyWindow(window->GetHWND());
}

void CEditUI::OnNativeWindowGone() {
    m_pWindow.reset();
    Invalidate();
}

void CEditUI::OnNativeTextChanged(LPCTSTR text) {
    m_sText = text;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

RECT CEditUI::NativeRect() const {
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    // One line of the font, centred in the control.
    int line = m_pManager ? m_pManager->GetFontInfo(m_pManager->GetFont(m_iFont)).tmHeight + 2 : 16;
    int top = m_rcItem.top + (m_rcItem.bottom - m_rcItem.top - line) / 2;
    rc.top = top;
    rc.bottom = top + line;
    return rc;
}

void CEditUI::OpenNativeWindow() {
    if (m_pWindow || !m_pManager || !m_pManager->GetPaintWindow()) return;
    auto window = std::make_unique<CEditWnd>(this);
    CEditWnd* raw = window.get();
    m_pWindow = std::move(window);
    if (!raw->Open() && m_pWindow.get() == raw) m_pWindow.reset();
}

void CEditUI::SetEnabled(bool bEnable) {
    const bool wasEnabled = IsEnabled();
    CControlUI::SetEnabled(bEnable);
    if (!bEnable) {
        m_uButtonState = 0;
        CloseNativeWindow();
    } else if (!wasEnabled) {
        TakeStrayKeyboard();
    }
}

// A field enabled again (the request that held it answered) while its window has the keyboard but
// no control that can use it (none, or one disabled, hidden or taking no keys, such as a picture
// given the focus meanwhile) takes it: the person types on without a click. Focus the window
// has not got, or that a usable control holds, stays where it is.
void CEditUI::TakeStrayKeyboard() {
    if (!m_pManager || !IsVisible() || !IsKeyboardEnabled()) return;
    const HWND paint = m_pManager->GetPaintWindow();
    if (!paint || !::IsWindowVisible(paint) || ::GetFocus() != paint) return;
    if (!CPaintManagerUI::TakesKeyboard(m_pManager->GetFocus())) SetFocus();
}
void CEditUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    if (!IsVisible()) CloseNativeWindow();
}
void CEditUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    if (!IsVisible()) CloseNativeWindow();
}

void CEditUI::SetText(LPCTSTR pstrText) {
    m_sText = pstrText;
    if (m_pWindow && m_pWindow->GetHWND()) {
        m_pWindow->Overwrite();
        ::SetWindowTextW(m_pWindow->GetHWND(), m_sText);
    }
    Invalidate();
}
void CEditUI::SetMaxChar(UINT uMax) {
    m_uMaxChar = uMax;
    if (m_pWindow && m_pWindow->GetHWND()) ::SendMessageW(m_pWindow->GetHWND(), EM_LIMITTEXT, uMax, 0);
}
UINT CEditUI::GetMaxChar() const {
    return m_uMaxChar;
}
void CEditUI::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    if (m_pWindow && m_pWindow->GetHWND()) ::SendMessageW(m_pWindow->GetHWND(), EM_SETREADONLY, bReadOnly, 0);
    Invalidate();
}
bool CEditUI::IsReadOnly() const {
    return m_bReadOnly;
}
void CEditUI::SetPasswordMode(bool bPasswordMode) {
    m_bPasswordMode = bPasswordMode;
    if (m_pWindow && m_pWindow->GetHWND()) {
        ::SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, bPasswordMode ? m_cPasswordChar : 0, 0);
    }
    Invalidate();
}
bool CEditUI::IsPasswordMode() const {
    return m_bPasswordMode;
}
void CEditUI::SetPasswordChar(TCHAR cPasswordChar) {
    m_cPasswordChar = cPasswordChar;
    SetPasswordMode(m_bPasswordMode);
}
TCHAR CEditUI::GetPasswordChar() const {
    return m_cPasswordChar;
}
void CEditUI::DisableChinese(bool bDisable) {
    m_bDisableChinese = bDisable;
    if (m_pWindow && m_pWindow->GetHWND() && bDisable) ::ImmAssociateContext(m_pWindow->GetHWND(), NULL);
}
bool CEditUI::IsChineseDisabled() const {
    return m_bDisableChinese;
}
void CEditUI::SetNativeEditBkColor(DWORD dwBkColor) {
    m_dwEditbkColor = dwBkColor;
}
DWORD CEditUI::GetNativeEditBkColor() const {
    return m_dwEditbkColor;
}
void CEditUI::SetSel(long nStartChar, long nEndChar) {
    if (m_pWindow && m_pWindow->GetHWND())
        ::SendMessageW(m_pWindow->GetHWND(), EM_SETSEL, nStartChar, nEndChar);
}
void CEditUI::SetSelAll() {
    SetSel(0, -1);
}
HWND CEditUI::GetNativeWindow() const {
    return m_pWindow ? m_pWindow->GetHWND() : NULL;
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_pWindow && m_pWindow->GetHWND()) {
        RECT n = NativeRect();
        ::SetWindowPos(m_pWindow->GetHWND(), NULL, n.left, n.top, n.right - n.left, n.bottom - n.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CEditUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            ::SetCursor(::LoadCursorW(NULL, IsEnabled() ? IDC_IBEAM : IDC_ARROW));
            return;
        case UIEVENT_SETFOCUS:
            CControlUI::DoEvent(event);
            if (!IsEnabled()) return;
            if (HWND native = GetNativeWindow())
                ::SetFocus(native);  // open still: the keyboard is given back to it
            else
                OpenNativeWindow();
            return;
        case UIEVENT_KILLFOCUS:
            CControlUI::DoEvent(event);
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (IsEnabled()) {
                if (!IsFocused())
                    SetFocus();
                else
                    OpenNativeWindow();
                if (HWND native = GetNativeWindow()) {
                    // Put the caret where the user clicked.
                    POINT pt = event.ptMouse;
                    RECT n = NativeRect();
                    LPARAM at = MAKELPARAM(pt.x - n.left, pt.y - n.top);
                    LRESULT pos = ::SendMessageW(native, EM_CHARFROMPOS, 0, at);
                    ::SendMessageW(native, EM_SETSEL, LOWORD(pos), LOWORD(pos));
                }
            }
            return;
        case UIEVENT_MOUSEENTER:
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_MOUSELEAVE:
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_MOUSEMOVE:
        case UIEVENT_BUTTONUP:
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    if (name == L"readonly")
        SetReadOnly(render::ParseBool(pstrValue));
    else if (name == L"password")
        SetPasswordMode(render::ParseBool(pstrValue));
    else if (name == L"passwordchar")
        SetPasswordChar(pstrValue && *pstrValue ? *pstrValue : L'*');
    else if (name == L"maxchar")
        SetMaxChar(static_cast<UINT>(_wtoi(pstrValue)));
    else if (name == L"tipvalue")
        SetTipValue(pstrValue);
    else if (name == L"tipvaluecolor")
        SetTipValueColor(render::ParseColor(pstrValue));
    else if (name == L"nativebkcolor")
        SetNativeEditBkColor(render::ParseColor(pstrValue));
    else if (name == L"normalimage")
        m_sNormalImage = pstrValue;
    else if (name == L"hotimage")
        m_sHotImage = pstrValue;
    else if (name == L"focusedimage")
        m_sFocusedImage = pstrValue;
    else if (name == L"disabledimage")
        m_sDisabledImage = pstrValue;
    else
        CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CEditUI::PaintStatusImage(HDC hDC) {
    if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if (IsFocused() && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

void CEditUI::SetTipValue(LPCTSTR pstrTip) {
    m_sTipValue = pstrTip ? pstrTip : L"";
    Invalidate();
}

LPCTSTR CEditUI::GetTipValue() const {
    return m_sTipValue.GetData();
}

void CEditUI::SetTipValueColor(DWORD dwColor) {
    m_dwTipValueColor = dwColor;
    Invalidate();
}

void CEditUI::PaintText(HDC hDC) {
    if (m_pWindow) return;  // the native field shows the text meanwhile
    if (m_sText.IsEmpty()) {
        if (m_sTipValue.IsEmpty()) return;
        bool html = m_bShowHtml;
        m_bShowHtml = false;
        DrawLabelText(hDC, m_sTipValue, m_dwTipValueColor);
        m_bShowHtml = html;
        return;
    }
    if (!m_bPasswordMode) {
        CLabelUI::PaintText(hDC);
        return;
    }
    CDuiString masked;
    for (int i = 0; i < m_sText.GetLength(); ++i) masked += m_cPasswordChar;
    bool html = m_bShowHtml;
    m_bShowHtml = false;
    DrawLabelText(hDC, masked, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor);
    m_bShowHtml = html;
}

}  // namespace DuiLib
