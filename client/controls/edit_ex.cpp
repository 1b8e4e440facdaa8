/*
 * A themed edit box with optional placeholder, white-on-focus and link modes, each switched on by
 * a member flag. Its colours come from the client settings at construction and are applied through
 * the reflected CtlColor. Focus changes swap the placeholder text in and out. In link mode a mouse
 * move shows a hand cursor, and a click opens the text as a web address.
 */
#include "edit_ex.h"

#include <shellapi.h>

#include "client_setting.h"

BEGIN_MESSAGE_MAP(CEditEx, CEdit)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CEditEx::CEditEx() : m_crText(g_clientSetting.bodyColor), m_crBack(g_clientSetting.backgroundColor) {
    m_font.CreatePointFont(g_clientSetting.bodyFontSize * 10, L"微软雅黑");
    m_brushBack.CreateSolidBrush(m_crBack);
}

int CEditEx::OnCreate(LPCREATESTRUCT cs) {
    int result = CEdit::OnCreate(cs);
    SetFont(&m_font);
    return result;
}

void CEditEx::SetFormattingRect() {
    CRect r;
    GetClientRect(&r);
    // The formatting rectangle sits 3 pixels inside the top and bottom edges, and is set again
    // after each font or background change.
    r.top += 3;
    r.bottom -= 3;
    SetRect(&r);
}

void CEditEx::SetTextFont(const CString&, int size, COLORREF color) {
    // The face argument is ignored; a size of 12 gives 108 tenths, which is 10.8 pt, whereas the
    // constructor turns a setting of 12 into 12 pt.
    m_font.CreatePointFont(size * 9, L"微软雅黑");
    SetFont(&m_font);
    m_crText = color;
    SetFormattingRect();
    Invalidate(TRUE);
}

void CEditEx::SetWhiteBackground() {
    m_crBack = RGB(255, 255, 255);
    m_brushBack.CreateSolidBrush(m_crBack);
    SetFormattingRect();
    Invalidate(TRUE);
}

HBRUSH CEditEx::CtlColor(CDC* dc, UINT) {
    if (m_bPlaceholderMode) {
        CString text = GetWindowText();
        // In placeholder mode only an empty box or the placeholder itself gets the placeholder
        // colour; other text keeps the DC's default colour.
        if (text.IsEmpty() || text == m_strPlaceholder) dc->SetTextColor(m_crPlaceholder);
    } else {
        dc->SetTextColor(m_crText);
    }
    dc->SetBkColor(m_crBack);
    return m_brushBack;
}

void CEditEx::OnSetFocus(CWnd* oldWnd) {
    CEdit::OnSetFocus(oldWnd);
    // The background turns white both on gaining focus and on losing it.
    if (m_bWhiteOnFocus) SetWhiteBackground();
    // The placeholder is cleared on focus so typing starts from an empty box; OnKillFocus puts it
    // back if the box is still empty.
    if (m_bPlaceholderMode && GetWindowText() == m_strPlaceholder) SetWindowText(L"");
    if (GetStyle() & ES_READONLY) {
        ::CreateCaret(m_hWnd, reinterpret_cast<HBITMAP>(1), 1, 1);  // 1: a grey caret
        ::ShowCaret(m_hWnd);
    }
}

void CEditEx::OnKillFocus(CWnd* newWnd) {
    CEdit::OnKillFocus(newWnd);
    if (m_bWhiteOnFocus) SetWhiteBackground();
    if (m_bPlaceholderMode && GetWindowTextLength() == 0) SetWindowText(m_strPlaceholder);
}

void CEditEx::OnMouseMove(UINT flags, CPoint point) {
    if (!m_bLinkMode) {
        CEdit::OnMouseMove(flags, point);
        return;
    }
    // The cursor changes only over a box that holds text, and default processing is skipped in
    // link mode.
    if (GetWindowTextLength() > 0) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
}

void CEditEx::OnLButtonDown(UINT flags, CPoint point) {
    if (!m_bLinkMode) {
        CEdit::OnLButtonDown(flags, point);
        return;
    }
    // No default processing: the click does not move the caret.
    CString text = GetWindowText();
    if (!text.IsEmpty()) OpenLink(text);
}

bool CEditEx::IsWebAddress(const CString& text) {
    CString lower = text;
    lower.MakeLower();
    int hostStart = 0;
    if (lower.Left(7) == L"http://") {
        hostStart = 7;
    } else if (lower.Left(8) == L"https://") {
        hostStart = 8;
    } else {
        return false;
    }
    if (text.GetLength() <= hostStart) return false;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c <= L' ' || c == L'"' || c == 0x7F) return false;  // one address, nothing after it
    }
    return true;
}

void CEditEx::OpenLink(const CString& text) {
    bool opened = false;
    if (IsWebAddress(text)) {
        auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", text, nullptr, nullptr, SW_SHOWNORMAL));
        // Only SE_ERR_FNF counts as not opened; any other return counts as opened.
        opened = result != SE_ERR_FNF;
    }
    // Text that is not a web address also gets this message.
    if (!opened) ::MessageBoxW(m_hWnd, L"无法打开该链接", AfxGetAppName(), MB_OK);
}
