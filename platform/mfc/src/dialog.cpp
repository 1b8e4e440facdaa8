#include "mfc/dialog.h"

#include "handle_map.h"
#include "mfc/app.h"
#include "win/modal_owner.h"

namespace {

// The dialog manager's procedure: everything is handled by the subclassed window procedure first,
// so here nothing is left to do.
INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// Where a dialog stood before its OnInitDialog ran.
struct InitPlacement {
    RECT rect{};
    DWORD style = 0;
};

InitPlacement PlacementOf(HWND wnd) {
    InitPlacement placement;
    ::GetWindowRect(wnd, &placement.rect);
    placement.style = static_cast<DWORD>(::GetWindowLongPtrW(wnd, GWL_STYLE));
    return placement;
}

// Centres a dialog that OnInitDialog left where the template put it, the way the class library
// does: one that was hidden before and after, did not move, asked for no placement of its own
// (DS_CENTER, DS_CENTERMOUSE), and has no owner or a disabled one (a modal dialog's).
void CenterIfNotPlaced(CWnd* dialog, const InitPlacement& before) {
    if (before.style & (WS_VISIBLE | DS_CENTER | DS_CENTERMOUSE)) return;
    if (dialog->GetStyle() & (WS_VISIBLE | WS_CHILD)) return;
    RECT now{};
    ::GetWindowRect(dialog->m_hWnd, &now);
    if (now.left != before.rect.left || now.top != before.rect.top) return;
    HWND owner = ::GetWindow(dialog->m_hWnd, GW_OWNER);
    if (owner && ::IsWindowEnabled(owner)) return;
    dialog->CenterWindow();
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    if (dx->m_bSaveAndValidate) {
        value = static_cast<int>(dx->m_pDlgWnd->IsDlgButtonChecked(id));
    } else {
        dx->m_pDlgWnd->CheckDlgButton(id, static_cast<UINT>(value));
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND control = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        value = CWnd::FromHandle(control)->GetWindowText();
    } else {
        ::SetWindowTextW(control, value);
    }
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
if (message == WM_INITDIALOG) {
    const InitPlacement before = PlacementOf(m_hWnd);
    *pResult = OnInitDialog();
    if (m_hWnd) CenterIfNotPlaced(this, before);
    return TRUE;
}
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::~CDialog() {
    if (m_hWnd) DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(HWND owner) {
    if (m_hWnd) return FALSE;
    HWND wnd = nullptr;
    {
        nqx::mfc::CreationBinding binding(this);
        if (!binding.active()) return FALSE;
        wnd = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDHelp), owner,
                                   PassiveDialogProc, 0);
    }
    if (!wnd && m_hWnd) Detach();
    return wnd != nullptr && m_hWnd == wnd;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDHelp = templateId;
    m_pParentWnd = parent;
    modal_ = false;
    return CreateFromTemplate(parent ? parent->m_hWnd : nullptr);
}

HWND AfxGetModalOwner(HWND given) {
    CWnd* main = AfxGetMainWnd();
    const HWND fallback = main && main->IsWindow() ? main->m_hWnd : ::GetActiveWindow();
    return nqx::win::ModalOwner(given, fallback);
}

INT_PTR CDialog::DoModal() {
    // The main window's own run has no owner to take (its object is the main window already).
    CWnd* main = AfxGetMainWnd();
    const HWND given = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    const HWND owner = main == this && !given ? ::GetActiveWindow() : AfxGetModalOwner(given);
    modal_ = true;
    continueModal_ = true;
    modalResult_ = -1;
    // Disabled before the dialog exists, so that its first placement already sees a modal owner.
    const bool ownerDisabled = owner && ::IsWindowEnabled(owner);
    if (ownerDisabled) ::EnableWindow(owner, FALSE);
    if (!CreateFromTemplate(owner)) {
        if (ownerDisabled) ::EnableWindow(owner, TRUE);
        modal_ = false;
        return -1;
    }
    if (continueModal_) {
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        // Drawn now, with its controls: a posted message (a job's reply, a step that blocks on the
        // token) comes before WM_PAINT, so a box that waits or closes at once was never drawn.
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    MSG msg;
    // A dialog destroyed from outside (its owner going with it) ends its loop: nothing would
    // ever end it otherwise, and the caller would never get control back.
    while (continueModal_ && m_hWnd) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            CWnd::DeleteTempMap();
            if (!continueModal_ || !m_hWnd) break;
            ::WaitMessage();
            continue;
        }
        if (!::GetMessageW(&msg, nullptr, 0, 0)) {
            // The quit stays in the queue for the loop that owns it.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            modalResult_ = -1;
            break;
        }
        if (!CWnd::WalkPreTranslateTree(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    // Give the owner back its input before the dialog goes, so the activation returns to it.
    if (ownerDisabled) ::EnableWindow(owner, TRUE);
    nqx::win::GiveBackActivation(owner, m_hWnd);
    if (m_hWnd) {
        RECT covered{};
        const bool wasVisible = ::IsWindowVisible(m_hWnd) && ::GetWindowRect(m_hWnd, &covered);
        DestroyWindow();
        // The owner and every child of it repaint what the dialog covered: Wine's X driver gives
        // the uncovered area back from the owner's last picture, children left out, which left an
        // empty frame where the dialog stood until something else repainted.
        if (owner && wasVisible && ::IsWindow(owner)) {
            ::MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&covered), 2);
            ::RedrawWindow(owner, &covered, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        }
    }
    modal_ = false;
    return modalResult_;
}

void CDialog::EndDialog(int result) {
    if (modal_) {
        modalResult_ = result;
        continueModal_ = false;
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes the modal loop
    } else if (m_hWnd) {
        ::EndDialog(m_hWnd, result);
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    bool keyboard = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
    if (!keyboard && !mouse) return FALSE;
    return ::IsDialogMessageW(m_hWnd, msg);
}

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL repaint) {
    background_.CreateSolidBrush(color);
    if (repaint && m_hWnd) Invalidate();
}

HBRUSH CDialogEx::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialog::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor == CTLCOLOR_DLG && background_.m_hObject) return background_;
    return brush;
}
