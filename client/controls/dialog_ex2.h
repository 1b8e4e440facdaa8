// CDialogEx2: the common base of the client's dialogs. A blue title band (control 1343) across the
// top of the caption-less dialog drags it, the title text (control 1342) shows white in a larger
// font, everything else is black on white, and systems without "微软雅黑" get a fallback font.
#pragma once

#include "afxwin.h"

class CImgButton;

class CDialogEx2 : public CDialog {
public:
    static constexpr COLORREF kBandColor = RGB(14, 145, 231);

    explicit CDialogEx2(UINT templateId, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    LRESULT OnNcHitTest(CPoint point);
    BOOL OnHelpInfo(HELPINFO*) { return TRUE; }  // F1 does nothing
    void OnDestroy() { CDialog::OnDestroy(); }

    // Whether the system has a font of the face (EnumFonts on the dialog's client DC).
    bool HasFontFace(const wchar_t* face);
    // The layout for a system without "微软雅黑": every child gets the fallback font and the band
    // becomes 31 pixels high at the top-left corner.
    void ApplyFallbackFont();
    // The close button at the band's right end (47 pixels from the right edge, 1 from the top),
    // shown, with the four-state picture "RES\iconclose3.png".
    void PlaceCloseButton(CImgButton& button);

protected:
    CFont m_fontFallback;  // "新宋体" 11 pt
    CFont m_fontTitle;     // "微软雅黑" 12 pt
    CBrush m_brushBand;
    CBrush m_brushWhite;

    DECLARE_MESSAGE_MAP()
};
