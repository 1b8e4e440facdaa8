// The main window's skin: a PNG with per-pixel alpha. CLayeredDialog is clipped to an inner
// rectangle where it paints the skin; its companion CLayeredWindow, a layered popup owned by it,
// shows the whole skin with its alpha channel (shadow, translucent edges) around it, with the inner
// rectangle cut out. The companion follows the dialog's position, size and visibility.
#pragma once

#include "afxwin.h"
#include "atlimage.h"

class CLayeredWindow : public CWnd {
public:
    // Shows the image through UpdateLayeredWindow and cuts the inner rectangle (with corners of
    // the given size) out of the window's region.
    void UpdateSkin(const CImage& image, BYTE alpha, const RECT& inner, SIZE corner);

    void OnSetFocus(CWnd* oldWnd);

    CWnd* m_pOwner = nullptr;  // not owned; null until created

    DECLARE_MESSAGE_MAP()
};

class CLayeredDialog : public CDialog {
public:
    CLayeredDialog();

    // Loads the skin (full path), sizes the dialog to it, clips the dialog to the inner rectangle
    // (client coordinates) and creates the companion. Called once from OnInitDialog.
    void SetLayeredSkin(const CString& path, int x, int y, int cx, int cy);
    // The same with the skin already decoded and premultiplied (or empty when it did not load).
    void SetLayeredSkin(CImage skin, int x, int y, int cx, int cy);
    // Called while the background is painted, over the skin; draws nothing here.
    virtual void OnDrawBackground(CDC* dc, int width, int height);
    // The part of the client (client coordinates) that OnDrawBackground covers with opaque
    // pixels; the skin is not drawn under it. Empty here.
    virtual CRect OpaqueBackground() const { return CRect(); }

    BOOL OnEraseBkgnd(CDC* dc);
    void OnShowWindow(BOOL show, UINT status);
    void OnWindowPosChanged(WINDOWPOS* pos);

    CLayeredWindow& Companion() { return m_wndLayered; }
    const CImage& Skin() const { return m_imageSkin; }

protected:
    CImage m_imageSkin;
    CLayeredWindow m_wndLayered;

    DECLARE_MESSAGE_MAP()
};
