// Children drawn on the skinned dialog's background canvas: the same pixels as when each child
// paints itself (overlapping siblings, clipping siblings, an owner-drawn button whose erase fills
// its corners), while the children drawn there do not paint again (not even where they reach out
// of the window) and those from the first child that cannot be drawn there on paint themselves.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "button_ex.h"
#include "canvas.h"
#include "layered_dialog.h"
#include "PrefstoreAPI.h"
#include "static_ex.h"

namespace {

constexpr UINT kLayeredTemplate = 102;

// A control that counts its own paints and, when told, leaves its drawing to its own paint.
template <class Control>
class Counted : public Control {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) ++paints;
        return Control::WindowProc(message, wParam, lParam);
    }
    bool DrawsOnParentCanvas() const override { return selfPainted ? false : Control::DrawsOnParentCanvas(); }
    int paints = 0;
    bool selfPainted = false;
};

// A skinned dialog with an opaque background of its own (as the main window's), or the skin alone.
class Dialog : public CLayeredDialog {
public:
    explicit Dialog(bool opaqueBackground) : opaque_(opaqueBackground) {}
    void OnDrawBackground(CDC* dc, int, int) override {
        if (!opaque_) return;
        CRect band(10, 10, 910, 610);
        dc->FillSolidRect(&band, RGB(245, 245, 245));
        CRect strip(10, 10, 910, 75);
        dc->FillSolidRect(&strip, RGB(14, 143, 231));
    }
    CRect OpaqueBackground() const override { return opaque_ ? CRect(10, 10, 910, 610) : CRect(); }

private:
    bool opaque_;
};

struct Layout {
    std::unique_ptr<Dialog> dialog;
    std::vector<std::unique_ptr<Counted<CStaticEx>>> texts;
    std::unique_ptr<Counted<CButtonEx>> button;
    HWND edit = nullptr;  // a system control, drawn by nobody but itself
    Counted<CStaticEx>* afterEdit = nullptr;
};

// The children in z-order, top first: a text on the blue strip, a rounded owner-drawn button, a
// text over a grey frame that clips its siblings, a white frame over both that does not, a text
// reaching out of the window, the system edit, and a text under the edit.
Layout Build(bool opaqueBackground, bool selfPainted) {
    Layout l;
    l.dialog = std::make_unique<Dialog>(opaqueBackground);
    if (!l.dialog->Create(kLayeredTemplate)) return l;
    l.dialog->SetLayeredSkin(PrefstoreAPI::res_path(L"RES\\MainSkin.png").c_str(), 10, 10, 900, 600);
    CWnd* parent = l.dialog.get();
    const auto text = [&](const wchar_t* content, DWORD style, CRect rect) {
        auto control = std::make_unique<Counted<CStaticEx>>();
        control->selfPainted = selfPainted;
        control->Create(content, WS_CHILD | WS_VISIBLE | style, rect, parent);
        control->SetTextFont(L"微软雅黑", 12, RGB(255, 255, 255));
        l.texts.push_back(std::move(control));
        return l.texts.back().get();
    };
    text(L"Norqix 标题", 0, CRect(30, 20, 260, 50));
    l.button = std::make_unique<Counted<CButtonEx>>();
    l.button->selfPainted = selfPainted;
    l.button->Create(L"查看官网", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(700, 265, 780, 295), parent,
                     1541);
    l.button->SetText(L"查看官网");
    text(L"在灰框之上", 0, CRect(100, 200, 300, 240))->m_crText = RGB(200, 0, 0);
    text(L"", WS_CLIPSIBLINGS | SS_BLACKFRAME, CRect(150, 210, 400, 300));
    text(L"", SS_WHITEFRAME, CRect(250, 190, 330, 320));
    // Reaching past the window's region and client area, where nothing of it shows.
    text(L"伸出窗口之外的文字", 0, CRect(820, 580, 960, 604));
    l.edit = ::CreateWindowExW(0, L"EDIT", L"系统", WS_CHILD | WS_VISIBLE, 500, 400, 120, 24,
                               l.dialog->m_hWnd, nullptr, nullptr, nullptr);
    l.afterEdit = text(L"编辑框之下", 0, CRect(520, 410, 700, 440));
    l.afterEdit->m_crText = RGB(0, 0, 0);
    return l;
}

// The dialog's page as its window shows it after a full repaint.
std::vector<uint32_t> PaintAndCapture(Layout& l) {
    for (auto& t : l.texts) t->paints = 0;
    l.button->paints = 0;
    l.dialog->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    nqx::test::Canvas canvas(900, 600, RGB(0, 0, 0));
    HDC dc = ::GetWindowDC(l.dialog->m_hWnd);
    ::BitBlt(canvas.dc(), 0, 0, 900, 600, dc, 10, 10, SRCCOPY);
    ::ReleaseDC(l.dialog->m_hWnd, dc);
    ::GdiFlush();
    std::vector<uint32_t> pixels(canvas.bits(), canvas.bits() + 900 * 600);
    for (uint32_t& px : pixels) px &= 0xFFFFFF;
    return pixels;
}

TEST(ChildrenOnCanvas, DrawnWithTheBackgroundAsEachWouldPaintItself) {
    for (const bool opaqueBackground : {true, false}) {
        SCOPED_TRACE(opaqueBackground ? "opaque background over the skin" : "the skin alone");
        std::vector<uint32_t> selfPainted;
        {
            Layout reference = Build(opaqueBackground, true);
            ASSERT_NE(reference.dialog->m_hWnd, nullptr);
            selfPainted = PaintAndCapture(reference);
            EXPECT_GE(reference.button->paints, 1);
            for (auto& t : reference.texts) EXPECT_GE(t->paints, 1);
        }
        Layout drawn = Build(opaqueBackground, false);
        ASSERT_NE(drawn.dialog->m_hWnd, nullptr);
        const std::vector<uint32_t> onCanvas = PaintAndCapture(drawn);
        long differing = 0;
        for (size_t i = 0; i < onCanvas.size(); ++i) differing += onCanvas[i] != selfPainted[i];
        EXPECT_EQ(differing, 0);
        // Not an empty page: the grey frame is there.
        EXPECT_NE(onCanvas[size_t(250) * 900 + 200], onCanvas[size_t(250) * 900 + 5]);
        EXPECT_EQ(drawn.button->paints, 0);
        for (auto& t : drawn.texts) {
            if (t.get() == drawn.afterEdit) continue;
            EXPECT_EQ(t->paints, 0);
        }
        EXPECT_GE(drawn.afterEdit->paints, 1);
    }
}

}  // namespace
