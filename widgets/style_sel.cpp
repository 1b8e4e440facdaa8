/*
 * A popup window shows a 9 x 9 grid of option buttons whose skin names are "SelBtn" followed by a
 * row digit and a column digit. InitWindow clears every grid button's selection and subscribes
 * OnEvent and OnNotify to each one. Hovering a cell selects the rectangle from the top-left cell
 * to that cell and writes its size into the "info" label. Clicking a cell sends the packed size
 * synchronously to the target window, then closes the popup. OnFinalMessage deletes the object, so
 * the window must be allocated with new.
 */
#include "style_sel.h"

using namespace DuiLib;

namespace {
// GridCell accepts only the digits 0 to 8, one digit per index, so this size and that check must
// change together.
constexpr int kGrid = 9;
}

// Routes click and mouse-enter notifications from any control through NotifyPump; only the "close"
// button acts, because grid hovering is handled per button in OnEvent.
DUI_BEGIN_MESSAGE_MAP(CStyleSel, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, CStyleSel::ButtonClick)
DUI_ON_MSGTYPE(DUI_MSGTYPE_MOUSEENTER, CStyleSel::ButtonHover)
DUI_END_MESSAGE_MAP()

CStyleSel::CStyleSel() : m_hTarget(NULL), m_pInfo(nullptr) {}
CStyleSel::CStyleSel(const CStyleSel& other)
    : BasicWindow(other), m_hTarget(other.m_hTarget), m_pInfo(other.m_pInfo) {}
CStyleSel& CStyleSel::operator=(const CStyleSel& other) {
    BasicWindow::operator=(other);
    m_hTarget = other.m_hTarget;
    m_pInfo = other.m_pInfo;
    return *this;
}

LPCTSTR CStyleSel::GetWindowClassName() const {
    return L"CStyleSel";
}
CDuiString CStyleSel::GetSkinFolder() {
    return L"res\\Widgets";
}
CDuiString CStyleSel::GetSkinFile() {
    return L"Widgets_LayoutStyle.xml";
}
void CStyleSel::OnFinalMessage(HWND hWnd) {
    BasicWindow::OnFinalMessage(hWnd);
    // No member may be touched after this point, and a stack or member instance would be freed
    // twice.
    delete this;
}
void CStyleSel::SetTargetWindow(HWND target) {
    m_hTarget = target;
}
HWND CStyleSel::GetTargetWindow() const {
    return m_hTarget;
}

COptionUI* CStyleSel::GridButton(int row, int column) {
    CDuiString name;
    // For example, row 2 and column 5 give "SelBtn25".
    name.Format(L"SelBtn%d%d", row, column);
    CControlUI* control = m_PaintManager.FindControl(name);
    // Null when the skin lacks the button or the control is not an option.
    return control ? static_cast<COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

bool CStyleSel::GridCell(CControlUI* control, int& row, int& column) {
    if (!control) return false;
    CDuiString name = control->GetName();
    // Eight characters are the six of "SelBtn" plus two digits; "SelBtn37" gives row 3, column 7.
    if (name.GetLength() != 8 || name.Left(6) != L"SelBtn") return false;
    TCHAR r = name[6], c = name[7];
    if (r < L'0' || r > L'8' || c < L'0' || c > L'8') return false;
    row = r - L'0';
    column = c - L'0';
    return true;
}

void CStyleSel::InitWindow() {
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            COptionUI* button = GridButton(r, c);
            if (!button) continue;
            button->Selected(false);
            // Buttons missing from the skin are skipped; each button found passes raw events to
            // OnEvent and notifications to OnNotify.
            button->OnEvent += MakeDelegate(this, &CStyleSel::OnEvent);
            button->OnNotify += MakeDelegate(this, &CStyleSel::OnNotify);
        }
    }
    CControlUI* info = m_PaintManager.FindControl(L"info");
    // This stays null if the skin lacks the label, and OnEvent checks for that.
    m_pInfo = info ? static_cast<CLabelUI*>(info->GetInterface(L"Label")) : nullptr;
}

void CStyleSel::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        Init();
        m_bInit = true;
    }
    NotifyPump(msg);
}

void CStyleSel::ButtonClick(TNotifyUI& msg) {
    if (msg.pSender && msg.pSender->GetName() == L"close") Close(1);
}

void CStyleSel::ButtonHover(TNotifyUI&) {}

bool CStyleSel::OnEvent(void* param) {
    auto* event = static_cast<TEventUI*>(param);
    int row = 0, column = 0;
    // Events other than mouse-enter, and controls outside the grid, are passed over with no
    // change.
    if (event->Type != UIEVENT_MOUSEENTER || !GridCell(event->pSender, row, column)) return true;
    if (m_pInfo) {
        CDuiString text;
        // The text is shown one-based: hovering SelBtn12 shows "2行 X 3列".
        text.Format(L"%d行 X %d列", row + 1, column + 1);
        m_pInfo->SetText(text);
    }
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            // Hovering (1,2) selects rows 0–1 and columns 0–2, which is six buttons, and clears
            // all the others.
            if (COptionUI* button = GridButton(r, c)) button->Selected(r <= row && c <= column);
        }
    }
    return true;
}

bool CStyleSel::OnNotify(void* param) {
    auto* msg = static_cast<TNotifyUI*>(param);
    int row = 0, column = 0;
    if (msg->sType != DUI_MSGTYPE_CLICK || !GridCell(msg->pSender, row, column)) return true;
    // Row 2 and column 4 become 3 rows and 5 columns: 3 | (5 << 8) = 0x0503.
    WPARAM choice = static_cast<WPARAM>((row + 1) | ((column + 1) << 8));
    // SendMessageW returns only after the target has handled the choice; without a target the
    // choice is dropped, and the popup still closes.
    if (m_hTarget) ::SendMessageW(m_hTarget, WM_LAYOUT_STYLE_PICKED, choice, 0);
    Close(1);
    return true;
}
