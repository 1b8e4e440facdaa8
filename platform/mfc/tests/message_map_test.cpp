#include <gtest/gtest.h>

#include "afxwin.h"
#include "mfc/message_map_chain.h"

namespace {

constexpr UINT kFirst = WM_APP + 1, kSecond = WM_APP + 2, kShared = WM_APP + 3, kNobody = WM_APP + 4;

// A handler object with a map of its own, as a window's concern keeps its messages.
class Concern : public CCmdTarget {
public:
    LRESULT OnFirst(WPARAM wParam, LPARAM) { return LRESULT(wParam) + 100; }
    LRESULT OnShared(WPARAM, LPARAM) { return 1; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Concern, CCmdTarget)
ON_MESSAGE(kFirst, &Concern::OnFirst)
ON_MESSAGE(kShared, &Concern::OnShared)
END_MESSAGE_MAP()

class Owner : public CCmdTarget {
public:
    LRESULT OnSecond(WPARAM, LPARAM) { return 2; }
    LRESULT OnShared(WPARAM, LPARAM) { return 3; }
    Concern concern;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CCmdTarget)
ON_MESSAGE(kSecond, &Owner::OnSecond)
CHAIN_MSG_MAP_MEMBER(concern)
ON_MESSAGE(kShared, &Owner::OnShared)
END_MESSAGE_MAP()

// A chained member answers its own messages; entries before the chain come first, the member's
// before the entries after it, and what nobody names falls through to the base (not handled).
TEST(MessageMap, ChainedMemberAnswersInItsPlace) {
    Owner owner;
    CCmdTarget& target = owner;
    struct Case {
        UINT message;
        BOOL handled;
        LRESULT result;
    };
    const Case cases[] = {{kFirst, TRUE, 107}, {kSecond, TRUE, 2}, {kShared, TRUE, 1}, {kNobody, FALSE, -1}};
    for (const Case& c : cases) {
        LRESULT result = -1;
        EXPECT_EQ(target.OnWndMsg(c.message, 7, 0, &result), c.handled) << c.message;
        EXPECT_EQ(result, c.result) << c.message;
    }
}

}  // namespace

namespace {

int g_framePaints = 0;

LRESULT CALLBACK CountingFramePaints(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCPAINT) ++g_framePaints;
    return ::DefWindowProcW(wnd, message, wParam, lParam);
}

// The default non-client paint reaches the window's own procedure only where there is a frame to
// draw: a frame, a scroll bar, a caption; a child whose client area fills it has none.
TEST(WindowPaint, NonClientPaintOnlyForWindowsWithAFrame) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingFramePaints;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"nqx_frame_paint_probe";
    ::RegisterClassW(&wc);
    HWND parent = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    ASSERT_NE(parent, nullptr);
    struct Case {
        DWORD style;
        int paints;
    } const cases[] = {{0, 0}, {WS_BORDER, 1}, {WS_VSCROLL, 1}, {WS_CAPTION, 1}};
    for (const Case& c : cases) {
        CWnd child;
        ASSERT_TRUE(
            child.SubclassWindow(::CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE | c.style,
                                                   0, 0, 100, 100, parent, nullptr, wc.hInstance, nullptr)));
        g_framePaints = 0;
        child.SendMessage(WM_NCPAINT, 1, 0);
        EXPECT_EQ(g_framePaints, c.paints) << std::hex << c.style;
        child.DestroyWindow();
    }
    ::DestroyWindow(parent);
}

}  // namespace
