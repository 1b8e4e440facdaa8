/*
 * Three text controls stacked by inheritance: a label that draws padded text in a font and color,
 * a button that adds a pointer state machine and per-state looks, and an option that adds a
 * selected flag with group exclusion. The button's state lives in m_uButtonState: BUTTONDOWN sets
 * PUSHED and CAPTURED, MOUSEMOVE keeps PUSHED in step with the pointer, BUTTONUP clears both and
 * activates only inside. Each paint step picks the most specific value the skin set (a nonzero
 * color, a drawable image) and falls back to the base class. A color of 0 means "not set"
 * throughout.
 */
#include "duilib/ui_button.h"

#include <cwchar>
#include <vector>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"

namespace DuiLib {

// ---- CLabelUI --------------------------------------------------------------------------------

CLabelUI::CLabelUI()
    : m_dwTextColor(0),
      m_dwDisabledTextColor(0),
      m_iFont(-1),
      m_uTextStyle(DT_VCENTER | DT_SINGLELINE),
      m_rcTextPadding{0, 0, 0, 0},
      m_bShowHtml(false) {}

LPCTSTR CLabelUI::GetClass() const {
    return L"LabelUI";
}
LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"Label") == 0 ? this : CControlUI::GetInterface(pstrName);
}
void CLabelUI::SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    Invalidate();
}
UINT CLabelUI::GetTextStyle() const {
    return m_uTextStyle;
}
void CLabelUI::SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    Invalidate();
}
DWORD CLabelUI::GetTextColor() const {
    return m_dwTextColor;
}
void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
    m_dwDisabledTextColor = dwTextColor;
    Invalidate();
}
DWORD CLabelUI::GetDisabledTextColor() const {
    return m_dwDisabledTextColor;
}
void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}
int CLabelUI::GetFont() const {
    return m_iFont;
}
RECT CLabelUI::GetTextPadding() const {
    return m_rcTextPadding;
}
void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}
bool CLabelUI::IsShowHtml() const {
    return m_bShowHtml;
}
void CLabelUI::SetShowHtml(bool bShowHtml) {
    m_bShowHtml = bShowHtml;
    Invalidate();
}

// Only when the base size has height 0 (no fixed height), a manager is attached and the style is
// single-line does the font decide the height. Example: tmHeight 16 with text padding top 2 and
// bottom 2 gives 16 + 8 + 2 + 2 = 28.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = CControlUI::EstimateSize(szAvailable);
    // A label without a fixed height is one line of its font high.
    if (sz.cy == 0 && m_pManager && (m_uTextStyle & DT_SINGLELINE)) {
        sz.cy = m_pManager->GetFontInfo(m_pManager->GetFont(m_iFont)).tmHeight + 8 + m_rcTextPadding.top +
                m_rcTextPadding.bottom;
    }
    return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    if (name == L"align") {
        SetTextStyle(render::ParseAlign(pstrValue, m_uTextStyle, false));
    } else if (name == L"valign") {
        SetTextStyle(render::ParseAlign(pstrValue, m_uTextStyle, true));
    } else if (name == L"endellipsis") {
        SetTextStyle(render::ParseBool(pstrValue) ? m_uTextStyle | DT_END_ELLIPSIS
                                                  : m_uTextStyle & ~DT_END_ELLIPSIS);
    } else if (name == L"multiline" || name == L"wordbreak") {
        // multiline and wordbreak flip DT_SINGLELINE and DT_WORDBREAK together, so the style never
        // holds both; turning it off restores single-line, which EstimateSize needs for its
        // automatic height.
        SetTextStyle(render::ParseBool(pstrValue) ? (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK
                                                  : (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE);
    } else if (name == L"font") {
        // _wtoi gives 0 for text that is not a number, so a bad value selects font index 0 rather
        // than the default -1.
        SetFont(_wtoi(pstrValue));
    } else if (name == L"textcolor") {
        SetTextColor(render::ParseColor(pstrValue));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(render::ParseColor(pstrValue));
    } else if (name == L"textpadding") {
        SetTextPadding(render::ParseRect(pstrValue));
    } else if (name == L"showhtml") {
        SetShowHtml(render::ParseBool(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

// Shared drawing step for label, button and option: it shrinks m_rcItem by the text padding and
// draws there. A color of 0 is replaced by the manager's default font color; empty text or no
// manager draws nothing.
void CLabelUI::DrawLabelText(HDC hDC, LPCTSTR text, DWORD color) {
    if (!text || !*text || !m_pManager) return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    if (color == 0) color = m_pManager->GetDefaultFontColor();
    if (m_bShowHtml)
        render::DrawHtmlText(hDC, m_pManager, rc, text, color, m_iFont, m_uTextStyle);
    else
        render::DrawText(hDC, m_pManager, rc, text, color, m_iFont, m_uTextStyle);
}

void CLabelUI::PaintText(HDC hDC) {
    // When disabled, the label's own disabled color wins, then the manager's default disabled
    // color; if both are 0, DrawLabelText turns the 0 into the default font color, as it does for
    // an enabled label whose m_dwTextColor is 0.
    DWORD disabled = m_dwDisabledTextColor ? m_dwDisabledTextColor
                                           : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0);
    DrawLabelText(hDC, m_sText, IsEnabled() ? m_dwTextColor : disabled);
}

// ---- CButtonUI -------------------------------------------------------------------------------

CButtonUI::CButtonUI()
    : m_uButtonState(0),
      m_dwHotTextColor(0),
      m_dwPushedTextColor(0),
      m_dwHotBkColor(0),
      m_dwPushedBkColor(0) {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

LPCTSTR CButtonUI::GetClass() const {
    return L"ButtonUI";
}
LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"Button") == 0 ? this : CLabelUI::GetInterface(pstrName);
}
UINT CButtonUI::GetControlFlags() const {
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

bool CButtonUI::Activate() {
    // Nothing is sent when the base Activate refuses; COptionUI uses this result to decide whether
    // to change its selection.
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Clearing hot, pushed and captured on disable stops a held or hovered button from painting in
    // that state and stops a later BUTTONUP from activating it.
    if (!bEnable) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    // With mouse input off, pointer events (strictly between the MOUSEBEGIN and MOUSEEND markers)
    // go to the parent instead, so the container under the button still sees them.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            CControlUI::DoEvent(event);
            return;
        case UIEVENT_KEYDOWN:
            // Space or Enter activates like a click; other keys go on to the label's handling.
            if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) {
                Activate();
                return;
            }
            break;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // CAPTURED is what lets the moves and the release that follow be tracked even outside
            // m_rcItem. A double click acts as a press but does not call OnBtnPressed.
            if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
                m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
                if (m_pCallBack && event.Type == UIEVENT_BUTTONDOWN) m_pCallBack->OnBtnPressed(this);
            }
            return;
        case UIEVENT_MOUSEHOVER:
            if (IsEnabled() && m_pCallBack) m_pCallBack->OnBtnHover(this);
            return;
        case UIEVENT_MOUSEMOVE:
            // While captured, PUSHED follows the pointer, so dragging off shows the normal look
            // and dragging back shows it pressed again.
            if (m_uButtonState & UISTATE_CAPTURED) {
                if (::PtInRect(&m_rcItem, event.ptMouse))
                    m_uButtonState |= UISTATE_PUSHED;
                else
                    m_uButtonState &= ~UISTATE_PUSHED;
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            // The state is cleared before Activate, so any handler it triggers sees an unpushed
            // button; a release outside only cancels.
            if (m_uButtonState & UISTATE_CAPTURED) {
                bool inside = ::PtInRect(&m_rcItem, event.ptMouse) != FALSE;
                m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (inside) Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            // Enter and leave change HOT, notify the window and then the callback, and are ignored
            // while disabled.
            if (IsEnabled()) {
                m_uButtonState |= UISTATE_HOT;
                Invalidate();
                if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSEENTER);
                if (m_pCallBack) m_pCallBack->OnBtnEnter(this);
            }
            return;
        case UIEVENT_MOUSELEAVE:
            if (IsEnabled()) {
                m_uButtonState &= ~UISTATE_HOT;
                Invalidate();
                if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSELEAVE);
                if (m_pCallBack) m_pCallBack->OnBtnLeave(this);
            }
            return;
        case UIEVENT_SETCURSOR:
            ::SetCursor(::LoadCursorW(NULL, IsEnabled() ? IDC_HAND : IDC_ARROW));
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::RegisterCallBack(IBtnCallBack* callBack) {
    m_pCallBack = callBack;
}
IBtnCallBack* CButtonUI::GetCallBack() const {
    return m_pCallBack;
}

LPCTSTR CButtonUI::GetNormalImage() {
    return m_sNormalImage;
}
void CButtonUI::SetNormalImage(LPCTSTR pStrImage) {
    m_sNormalImage = pStrImage;
    Invalidate();
}
LPCTSTR CButtonUI::GetHotImage() {
    return m_sHotImage;
}
void CButtonUI::SetHotImage(LPCTSTR pStrImage) {
    m_sHotImage = pStrImage;
    Invalidate();
}
LPCTSTR CButtonUI::GetPushedImage() {
    return m_sPushedImage;
}
void CButtonUI::SetPushedImage(LPCTSTR pStrImage) {
    m_sPushedImage = pStrImage;
    Invalidate();
}
LPCTSTR CButtonUI::GetFocusedImage() {
    return m_sFocusedImage;
}
void CButtonUI::SetFocusedImage(LPCTSTR pStrImage) {
    m_sFocusedImage = pStrImage;
    Invalidate();
}
LPCTSTR CButtonUI::GetDisabledImage() {
    return m_sDisabledImage;
}
void CButtonUI::SetDisabledImage(LPCTSTR pStrImage) {
    m_sDisabledImage = pStrImage;
    Invalidate();
}
void CButtonUI::SetHotTextColor(DWORD dwColor) {
    m_dwHotTextColor = dwColor;
}
void CButtonUI::SetPushedTextColor(DWORD dwColor) {
    m_dwPushedTextColor = dwColor;
}
void CButtonUI::SetHotBkColor(DWORD dwColor) {
    m_dwHotBkColor = dwColor;
}
UINT CButtonUI::GetButtonState() const {
    return m_uButtonState;
}

// Only the image setters repaint; the colors set here take effect on the next paint.
void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    if (name == L"normalimage")
        SetNormalImage(pstrValue);
    else if (name == L"hotimage")
        SetHotImage(pstrValue);
    else if (name == L"pushedimage")
        SetPushedImage(pstrValue);
    else if (name == L"focusedimage")
        SetFocusedImage(pstrValue);
    else if (name == L"disabledimage")
        SetDisabledImage(pstrValue);
    else if (name == L"hottextcolor")
        SetHotTextColor(render::ParseColor(pstrValue));
    else if (name == L"pushedtextcolor")
        SetPushedTextColor(render::ParseColor(pstrValue));
    else if (name == L"hotbkcolor")
        SetHotBkColor(render::ParseColor(pstrValue));
    else if (name == L"pushedbkcolor")
        m_dwPushedBkColor = render::ParseColor(pstrValue);
    else if (name == L"disabledbkcolor")
        m_dwDisabledBkColor = render::ParseColor(pstrValue);
    else
        CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintBkColor(HDC hDC) {
    // The state color is swapped into m_dwBackColor so the base painter draws it, then the saved
    // value is put back so it never becomes the normal background. Order: disabled, then pushed,
    // then hot; a 0 color is skipped and the normal background stays.
    DWORD saved = m_dwBackColor;
    if (!IsEnabled() && m_dwDisabledBkColor)
        m_dwBackColor = m_dwDisabledBkColor;
    else if (IsEnabled() && (m_uButtonState & UISTATE_PUSHED) && m_dwPushedBkColor)
        m_dwBackColor = m_dwPushedBkColor;
    else if (IsEnabled() && (m_uButtonState & UISTATE_HOT) && m_dwHotBkColor)
        m_dwBackColor = m_dwHotBkColor;
    CControlUI::PaintBkColor(hDC);
    m_dwBackColor = saved;
}

void CButtonUI::PaintStatusImage(HDC hDC) {
    // The most specific picture of the state that the skin has, else the normal one.
    if (!IsEnabled()) {
        if (!m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    } else if (m_uButtonState & UISTATE_PUSHED) {
        // A pushed button with no drawable pushed image shows the hot image, then the normal one;
        // a failed DrawImage counts as a missing image. The focused image shows only when neither
        // pushed nor hot.
        if (!m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) return;
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    } else if (m_uButtonState & UISTATE_HOT) {
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    } else if (IsFocused()) {
        if (!m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    }
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

void CButtonUI::PaintText(HDC hDC) {
    // Disabled text uses the label's disabled colors. When enabled, the pushed color beats the hot
    // color, and a 0 color is skipped.
    if (!IsEnabled()) {
        CLabelUI::PaintText(hDC);
        return;
    }
    DWORD color = m_dwTextColor;
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
        color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
        color = m_dwHotTextColor;
    DrawLabelText(hDC, m_sText, color);
}

void CButtonUI::PaintBorder(HDC hDC) {
    CLabelUI::PaintBorder(hDC);
    // The focus cue is drawn after the border so it stays on top, and only when the manager says
    // focus cues are shown.
    if (IsFocused() && m_pManager && m_pManager->IsShowFocusCue()) render::DrawFocusCue(hDC, m_rcItem);
}

// ---- COptionUI -------------------------------------------------------------------------------

COptionUI::COptionUI() : m_bSelected(false), m_dwSelectedTextColor(0), m_dwSelectedBkColor(0) {}

LPCTSTR COptionUI::GetClass() const {
    return L"OptionUI";
}
LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"Option") == 0 ? this : CButtonUI::GetInterface(pstrName);
}
LPCTSTR COptionUI::GetGroup() const {
    return m_sGroupName;
}
void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    m_sGroupName = pStrGroupName;
}
bool COptionUI::IsSelected() const {
    return m_bSelected;
}

// Returning when nothing changes stops the group pass below from recursing without end, and only
// an option that really changes sends selectchanged. Without a manager only the flag and repaint
// happen. The group pass collects every control under the root and unselects each other option
// with the same group name; each sends its own selectchanged before this one does.
void COptionUI::Selected(bool bSelected) {
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    Invalidate();
    if (!m_pManager) return;
    if (m_bSelected && !m_sGroupName.IsEmpty() && m_pManager->GetRoot()) {
        std::vector<CControlUI*> all;
        m_pManager->GetRoot()->CollectControls(all);
        for (CControlUI* c : all) {
            auto* other = static_cast<COptionUI*>(c->GetInterface(L"Option"));
            if (other && other != this && other->m_sGroupName == m_sGroupName) other->Selected(false);
        }
    }
    m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // Without a group the option toggles like a check box; in a group it only selects, so clicking
    // the selected one changes nothing, though the click was already sent.
    Selected(m_sGroupName.IsEmpty() ? !m_bSelected : true);
    return true;
}

void COptionUI::SetSelectedImage(LPCTSTR pStrImage) {
    m_sSelectedImage = pStrImage;
    Invalidate();
}
void COptionUI::SetSelectedTextColor(DWORD dwTextColor) {
    m_dwSelectedTextColor = dwTextColor;
}

// Attributes apply in the order given, so a selected value parsed before group runs Selected with
// no group name.
void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    if (name == L"group")
        SetGroup(pstrValue);
    else if (name == L"selected")
        Selected(render::ParseBool(pstrValue));
    else if (name == L"selectedimage")
        SetSelectedImage(pstrValue);
    else if (name == L"selectedhotimage")
        m_sSelectedHotImage = pstrValue;
    else if (name == L"selectedtextcolor")
        SetSelectedTextColor(render::ParseColor(pstrValue));
    else if (name == L"selectedbkcolor")
        m_dwSelectedBkColor = render::ParseColor(pstrValue);
    else
        CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintBkColor(HDC hDC) {
    // A selected option with its own background fills it directly and skips the button's disabled,
    // pushed and hot colors.
    if (m_bSelected && m_dwSelectedBkColor) {
        render::FillColor(hDC, m_rcItem, m_dwSelectedBkColor);
        return;
    }
    CButtonUI::PaintBkColor(hDC);
}

void COptionUI::PaintStatusImage(HDC hDC) {
    // Selected images come first: the selected-hot image while hot, then the selected image;
    // failing both, the button's state images are used.
    if (m_bSelected) {
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty() &&
            DrawImage(hDC, m_sSelectedHotImage))
            return;
        if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage)) return;
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
    // The selected text color applies only while enabled, so a disabled selected option shows
    // disabled text.
    if (m_bSelected && m_dwSelectedTextColor && IsEnabled()) {
        DrawLabelText(hDC, m_sText, m_dwSelectedTextColor);
        return;
    }
    CButtonUI::PaintText(hDC);
}

}  // namespace DuiLib
