/*
 * Thin members of the button, edit and combo box classes that turn into control messages. CButton
 * also handles the owner-draw message its parent reflects back to it.
 */
#include "mfc/controls.h"

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The parent reflects WM_DRAWITEM to the button, which draws itself and answers TRUE so
    // nothing further handles the drawing.
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    // EM_GETSEL writes the start and end of the selection into the two DWORDs whose addresses are
    // passed.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CComboBox::GetLBText(int index, CString& text) const {
    int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    // An invalid index answers CB_ERR, and the text is emptied.
    if (length == CB_ERR) {
        text.Empty();
        return;
    }
    // One extra character leaves room for the terminator that CB_GETLBTEXT writes.
    wchar_t* buffer = text.GetBuffer(length + 1);
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    text.ReleaseBuffer();
}
