#include "my_combo_box.h"

BEGIN_MESSAGE_MAP(CMyComboBox, CComboBox)
ON_WM_CTLCOLOR()
ON_WM_CTLCOLOR_REFLECT()
ON_WM_SETFOCUS()
ON_WM_NCPAINT()
END_MESSAGE_MAP()

CMyComboBox::CMyComboBox() = default;

// The whole field and list are painted in the background colour, not only the text's cell: a
// brush of the system window colour would show through where that is not white.
HBRUSH CMyComboBox::BackBrush() {
    if (m_brushColor != m_crBack && m_brushBack.CreateSolidBrush(m_crBack)) m_brushColor = m_crBack;
    return m_brushBack;
}

HBRUSH CMyComboBox::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    CComboBox::OnCtlColor(dc, wnd, ctlColor);
    dc->SetTextColor(m_crText);
    dc->SetBkColor(m_crBack);
    return BackBrush();
}

HBRUSH CMyComboBox::CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(m_crText);
    dc->SetBkColor(m_crBack);
    return BackBrush();
}
