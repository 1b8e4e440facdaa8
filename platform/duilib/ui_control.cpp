/*
 * Implements the base control. It stores layout numbers, colours, text and state flags, and turns
 * each change into either a repaint or a relayout request through the paint manager. Setters that
 * change the look call Invalidate, which repaints the control's rectangle only while the control
 * is visible and attached. Setters that change size or placement call NeedParentUpdate, which
 * marks the parent (or the control itself when it has none) for layout. Input runs from Event
 * through the OnEvent delegates to DoEvent, which passes unhandled types to the parent. DoPaint
 * layers its steps from background to border.
 */
#include "duilib/ui_control.h"

#include <cwchar>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"
#include "win/handles.h"

namespace DuiLib {

// m_cxyMax starts at 9999 each way, so an unset maximum limits nothing in practice.
// m_bUpdateNeeded starts true and stays so until the first SetPos.
CControlUI::CControlUI()
    : m_pManager(nullptr),
      m_pParent(nullptr),
      m_bUpdateNeeded(true),
      m_rcItem{0, 0, 0, 0},
      m_rcPadding{0, 0, 0, 0},
      m_cXY{0, 0},
      m_cxyFixed{0, 0},
      m_cxyMin{0, 0},
      m_cxyMax{9999, 9999},
      m_bVisible(true),
      m_bInternVisible(true),
      m_bEnabled(true),
      m_bMouseEnabled(true),
      m_bKeyboardEnabled(true),
      m_bFocused(false),
      m_bFloat(false),
      m_bSetPos(false),
      m_pTag(0),
      m_dwBackColor(0),
      m_dwBorderColor(0),
      m_nBorderSize(0),
      m_cxyBorderRound{0, 0} {}

CControlUI::~CControlUI() {
    // Only a control attached to a manager reports its destruction, handing over its own address
    // while the object still exists.
    if (m_pManager) m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const {
    return m_sName;
}
void CControlUI::SetName(LPCTSTR pstrName) {
    m_sName = pstrName;
}
LPCTSTR CControlUI::GetClass() const {
    return L"ControlUI";
}
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    // Answers only to "Control"; derived classes test their own name first and fall back here, as
    // CEditUI does.
    return std::wcscmp(pstrName, L"Control") == 0 ? this : nullptr;
}
UINT CControlUI::GetControlFlags() const {
    return 0;
}

bool CControlUI::Activate() {
    return IsVisible() && IsEnabled();
}
CPaintManagerUI* CControlUI::GetManager() const {
    return m_pManager;
}
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    // Init runs only when bInit is set and there is a parent, so attaching a control with a null
    // parent never initialises it here.
    if (bInit && m_pParent) Init();
}
CControlUI* CControlUI::GetParent() const {
    return m_pParent;
}

CDuiString CControlUI::GetText() const {
    return m_sText;
}
void CControlUI::SetText(LPCTSTR pstrText) {
    // Equal text returns early and skips the repaint.
    if (m_sText == pstrText) return;
    m_sText = pstrText;
    Invalidate();
}

DWORD CControlUI::GetBkColor() const {
    return m_dwBackColor;
}
void CControlUI::SetBkColor(DWORD dwBackColor) {
    m_dwBackColor = dwBackColor;
    Invalidate();
}
LPCTSTR CControlUI::GetBkImage() {
    return m_sBkImage;
}
void CControlUI::SetBkImage(LPCTSTR pStrImage) {
    m_sBkImage = pStrImage;
    Invalidate();
}
DWORD CControlUI::GetBorderColor() const {
    return m_dwBorderColor;
}
void CControlUI::SetBorderColor(DWORD dwBorderColor) {
    m_dwBorderColor = dwBorderColor;
    Invalidate();
}
int CControlUI::GetBorderSize() const {
    return m_nBorderSize;
}
void CControlUI::SetBorderSize(int nSize) {
    m_nBorderSize = nSize;
    Invalidate();
}
SIZE CControlUI::GetBorderRound() const {
    return m_cxyBorderRound;
}
void CControlUI::SetBorderRound(SIZE cxyRound) {
    m_cxyBorderRound = cxyRound;
    Invalidate();
}

const RECT& CControlUI::GetPos() const {
    return m_rcItem;
}
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Inverted edges collapse to zero size: {10,0,5,0} becomes {10,0,10,0}, so GetWidth and
    // GetHeight never go negative.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    // Invalidating both before and after the store repaints the area the control leaves as well as
    // the one it moves to.
    if (bNeedInvalidate) Invalidate();
    m_rcItem = rc;
    // Clears the flag that NeedUpdate sets.
    m_bUpdateNeeded = false;
    if (bNeedInvalidate) Invalidate();
}
int CControlUI::GetWidth() const {
    return m_rcItem.right - m_rcItem.left;
}
int CControlUI::GetHeight() const {
    return m_rcItem.bottom - m_rcItem.top;
}
int CControlUI::GetX() const {
    return m_rcItem.left;
}
int CControlUI::GetY() const {
    return m_rcItem.top;
}
RECT CControlUI::GetPadding() const {
    return m_rcPadding;
}
void CControlUI::SetPadding(RECT rcPadding) {
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const {
    return m_cXY;
}
void CControlUI::SetFixedXY(SIZE szXY) {
    m_cXY = szXY;
    NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const {
    return m_cxyFixed.cx;
}
void CControlUI::SetFixedWidth(int cx) {
    // A negative fixed size is ignored and the old value kept, whereas the min and max setters
    // below clamp negatives to 0.
    if (cx < 0) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const {
    return m_cxyFixed.cy;
}
void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}
int CControlUI::GetMinWidth() const {
    return m_cxyMin.cx;
}
void CControlUI::SetMinWidth(int cx) {
    // SetMinWidth(-5) stores 0.
    m_cxyMin.cx = cx < 0 ? 0 : cx;
    NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const {
    return m_cxyMax.cx;
}
void CControlUI::SetMaxWidth(int cx) {
    m_cxyMax.cx = cx < 0 ? 0 : cx;
    NeedParentUpdate();
}
int CControlUI::GetMinHeight() const {
    return m_cxyMin.cy;
}
void CControlUI::SetMinHeight(int cy) {
    m_cxyMin.cy = cy < 0 ? 0 : cy;
    NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const {
    return m_cxyMax.cy;
}
void CControlUI::SetMaxHeight(int cy) {
    m_cxyMax.cy = cy < 0 ? 0 : cy;
    NeedParentUpdate();
}
bool CControlUI::IsFloat() const {
    return m_bFloat;
}
void CControlUI::SetFloat(bool bFloat) {
    m_bFloat = bFloat;
    NeedParentUpdate();
}

CDuiString CControlUI::GetToolTip() const {
    return m_sToolTip;
}
void CControlUI::SetToolTip(LPCTSTR pstrText) {
    // Tooltip, user data and tag are only stored: no repaint and no relayout.
    m_sToolTip = pstrText;
}
CDuiString CControlUI::GetUserData() {
    return m_sUserData;
}
void CControlUI::SetUserData(LPCTSTR pstrText) {
    m_sUserData = pstrText;
}
UINT_PTR CControlUI::GetTag() const {
    return m_pTag;
}
void CControlUI::SetTag(UINT_PTR pTag) {
    m_pTag = pTag;
}

bool CControlUI::IsVisible() const {
    return m_bVisible && m_bInternVisible;
}
void CControlUI::SetVisible(bool bVisible) {
    // Setting the current value again does nothing.
    if (m_bVisible == bVisible) return;
    // wasVisible combines both flags, so flipping m_bVisible on a control hidden by
    // m_bInternVisible leaves the effective visibility unchanged and requests no layout.
    bool wasVisible = IsVisible();
    m_bVisible = bVisible;
    // A focused control that is hidden clears the manager's focus.
    if (m_bFocused && !bVisible && m_pManager) m_pManager->SetFocus(nullptr);
    if (IsVisible() != wasVisible) NeedParentUpdate();
}
void CControlUI::SetInternVisible(bool bVisible) {
    // Unlike SetVisible, this requests no layout; it only gives up the focus when hidden.
    m_bInternVisible = bVisible;
    if (!bVisible && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
}
bool CControlUI::IsEnabled() const {
    return m_bEnabled;
}
void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable) return;
    m_bEnabled = bEnable;
    // Disabling a focused control drops the focus, and the repaint shows the new state.
    if (!bEnable && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
    Invalidate();
}
bool CControlUI::IsMouseEnabled() const {
    return m_bMouseEnabled;
}
void CControlUI::SetMouseEnabled(bool bEnable) {
    // Stored only; FindControlAt reads this flag to decide hit tests.
    m_bMouseEnabled = bEnable;
}
bool CControlUI::IsKeyboardEnabled() const {
    return m_bKeyboardEnabled;
}
void CControlUI::SetKeyboardEnabled(bool bEnable) {
    m_bKeyboardEnabled = bEnable;
}
bool CControlUI::IsFocused() const {
    return m_bFocused;
}
void CControlUI::SetFocus() {
    // Only asks the manager; m_bFocused itself changes when DoEvent receives UIEVENT_SETFOCUS or
    // UIEVENT_KILLFOCUS.
    if (m_pManager) m_pManager->SetFocus(this);
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    // A control that is hidden, or a point outside m_rcItem, gives null. A visible control with
    // the mouse disabled also gives null, so hit tests pass through it.
    if (!IsVisible() || !::PtInRect(&m_rcItem, pt)) return nullptr;
    return m_bMouseEnabled ? this : nullptr;
}
CControlUI* CControlUI::FindControlByName(LPCTSTR pstrName) {
    // The base control holds no children, so only its own name can match.
    return m_sName == pstrName ? this : nullptr;
}
void CControlUI::CollectControls(std::vector<CControlUI*>& out) {
    out.push_back(this);
}

void CControlUI::Invalidate() {
    // A hidden or unattached control asks for no repaint.
    if (!IsVisible() || !m_pManager) return;
    RECT rc = m_rcItem;
    m_pManager->Invalidate(rc);
}
bool CControlUI::IsUpdateNeeded() const {
    return m_bUpdateNeeded;
}
void CControlUI::NeedUpdate() {
    // A hidden control is not marked for layout at all.
    if (!IsVisible()) return;
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager) m_pManager->NeedUpdate();
}
void CControlUI::NeedParentUpdate() {
    // A child's size change alters its parent's layout, so the parent is marked and repainted; a
    // root with no parent marks itself instead.
    if (m_pParent) {
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    // The parent's NeedUpdate returns early when the parent is hidden, so the manager is told here
    // in every case where it is set.
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() {
    // DoInit runs before the OnInit delegates, so handlers see the control after its own
    // initialisation.
    DoInit();
    OnInit(this);
}
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) {
    // A delegate answering false stops the event before DoEvent runs; with no delegates attached
    // the call yields true and DoEvent runs.
    if (OnEvent(&event)) DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
    // Only these four types are handled here; every other type falls through to the parent.
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            ::SetCursor(::LoadCursorW(NULL, IDC_ARROW));
            return;
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            Invalidate();
            return;
        case UIEVENT_TIMER:
            // A timer becomes a DUI_MSGTYPE_TIMER notification that carries the event's wParam and
            // lParam.
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            return;
        default:
            break;
    }
    // What a control does not use goes to its parent (wheel, keys of a list row, ...).
    if (m_pParent) m_pParent->DoEvent(event);
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    if (name == L"pos") {
        // A parsed rect {10,20,110,50} gives m_cXY {10,20} and m_cxyFixed {100,30}; both are
        // stored directly rather than through the setters.
        RECT rc = render::ParseRect(pstrValue);
        m_cXY = {rc.left, rc.top};
        m_cxyFixed = {rc.right - rc.left, rc.bottom - rc.top};
        NeedParentUpdate();
    } else if (name == L"padding") {
        SetPadding(render::ParseRect(pstrValue));
    } else if (name == L"bkcolor" || name == L"bkcolor1") {
        SetBkColor(render::ParseColor(pstrValue));
    } else if (name == L"bordercolor") {
        SetBorderColor(render::ParseColor(pstrValue));
    } else if (name == L"bordersize") {
        // _wtoi yields 0 for text that is not a number, and PaintBorder draws nothing at size 0.
        SetBorderSize(_wtoi(pstrValue));
    } else if (name == L"borderround") {
        SetBorderRound(render::ParseSize(pstrValue));
    } else if (name == L"bkimage") {
        SetBkImage(pstrValue);
    } else if (name == L"width") {
        // A negative result is dropped by SetFixedWidth, so the old width stays.
        SetFixedWidth(_wtoi(pstrValue));
    } else if (name == L"height") {
        SetFixedHeight(_wtoi(pstrValue));
    } else if (name == L"minwidth") {
        SetMinWidth(_wtoi(pstrValue));
    } else if (name == L"minheight") {
        SetMinHeight(_wtoi(pstrValue));
    } else if (name == L"maxwidth") {
        SetMaxWidth(_wtoi(pstrValue));
    } else if (name == L"maxheight") {
        SetMaxHeight(_wtoi(pstrValue));
    } else if (name == L"name") {
        SetName(pstrValue);
    } else if (name == L"text") {
        SetText(pstrValue);
    } else if (name == L"tooltip") {
        SetToolTip(pstrValue);
    } else if (name == L"userdata") {
        SetUserData(pstrValue);
    } else if (name == L"enabled") {
        SetEnabled(render::ParseBool(pstrValue));
    } else if (name == L"mouse") {
        SetMouseEnabled(render::ParseBool(pstrValue));
    } else if (name == L"keyboard") {
        SetKeyboardEnabled(render::ParseBool(pstrValue));
    } else if (name == L"visible") {
        SetVisible(render::ParseBool(pstrValue));
    } else if (name == L"float") {
        SetFloat(render::ParseBool(pstrValue));
    }
}

void CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    // name="value" pairs separated by blanks; values may hold blanks and single quotes.
    const wchar_t* p = pstrList;
    // A null list applies nothing. For example, width="40" text="a b" applies width 40 and then
    // the text "a b".
    while (p && *p) {
        while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
        const wchar_t* nameStart = p;
        while (*p && *p != L'=' && *p != L' ') ++p;
        CDuiString name(nameStart, static_cast<int>(p - nameStart));
        while (*p == L' ') ++p;
        // Any malformed pair (no '=', no opening quote, no closing quote) ends the parse, and the
        // pairs already applied stay applied.
        if (*p != L'=') return;
        ++p;
        while (*p == L' ') ++p;
        if (*p != L'"') return;
        // The value runs to the next double quote, so a value cannot itself contain one.
        const wchar_t* valueStart = ++p;
        while (*p && *p != L'"') ++p;
        if (*p != L'"') return;
        CDuiString value(valueStart, static_cast<int>(p - valueStart));
        ++p;
        // An empty name such as ="x" is skipped rather than passed on to SetAttribute.
        if (!name.IsEmpty()) SetAttribute(name, value);
    }
}

SIZE CControlUI::EstimateSize(SIZE) {
    // The available size is ignored; the base estimate is the fixed size, {0,0} unless one was
    // set.
    return m_cxyFixed;
}

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT clip;
    // Nothing is drawn when the dirty rectangle misses the control; each later step paints over
    // the earlier ones.
    if (!::IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC) {
    // A colour of 0 means no background fill.
    if (m_dwBackColor == 0) return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
        // A rounded control fills only inside its corners.
        RECT rc = m_rcItem;
        // Right and bottom are widened by 1 because a GDI region leaves out its right and bottom
        // edges.
        nqx::win::UniqueRegion rgn(::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1,
                                                        m_cxyBorderRound.cx, m_cxyBorderRound.cy));
        // Saving and restoring the DC keeps the rounded clip from cutting off the image, text and
        // border steps that follow.
        int saved = ::SaveDC(hDC);
        ::ExtSelectClipRgn(hDC, rgn.get(), RGN_AND);  // the DC keeps its own copy of the region
        render::FillColor(hDC, rc, m_dwBackColor);
        ::RestoreDC(hDC, saved);
        return;
    }
    render::FillColor(hDC, m_rcItem, m_dwBackColor);
}
void CControlUI::PaintBkImage(HDC hDC) {
    if (!m_sBkImage.IsEmpty()) DrawImage(hDC, m_sBkImage);
}
// Empty in the base class; derived controls such as CEditUI draw here.
void CControlUI::PaintStatusImage(HDC) {}
void CControlUI::PaintText(HDC) {}
void CControlUI::PaintBorder(HDC hDC) {
    // The border is drawn only for a positive size, with the same corner rounding as the fill.
    if (m_nBorderSize > 0)
        render::DrawBorder(hDC, m_rcItem, m_dwBorderColor, m_nBorderSize, m_cxyBorderRound);
}

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    return render::DrawImageString(hDC, m_pManager, m_rcItem, m_rcItem, pStrImage, pStrModify);
}

}  // namespace DuiLib
