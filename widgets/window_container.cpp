/*
 * WindowContainer keeps a list of child windows it does not own and places them in up to three
 * panes across its width or height, picking each child's pane from its layout position. layout
 * stores the order and pane shares and calls MoveWnd, which OnSize also calls; MoveWnd reads the
 * client rect, sizes each child in a pane and reparents every child to the container. The show and
 * hide methods work on the list of the window's own parent and leave one shown child per pane.
 * ReSetContainer then reparents the visible children of a nested container, lays it out and
 * recurses into visible nested containers.
 */
#include "window_container.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

using namespace DuiLib;

namespace {

// Hides the window's pane siblings and shows the child next to it in the list (after it, or before
// it), whatever that child's pane; without one the window hides too.
void ShowNeighbour(std::vector<BasicWindow*>& list, BasicWindow* window, bool next) {
    for (size_t i = 0; i < list.size(); ++i) {
        BasicWindow* child = list[i];
        if (child->GetLayoutPos() != window->GetLayoutPos()) continue;
        if (child != window) {
            child->ShowWnd(false);
        } else if (next && i + 1 < list.size()) {
            list[i + 1]->ShowWnd(true);
            ++i;  // the shown child is passed over
        } else if (!next && i > 0) {
            // If the earlier neighbour shares the pane, it was hidden at i - 1 and is shown again
            // here.
            list[i - 1]->ShowWnd(true);
        } else {
            window->ShowWnd(false);
        }
    }
}

}  // namespace

WindowContainer::WindowContainer()
    : m_rcClient{0, 0, 0, 0},
      m_order(LAYOUT_NONE),
      m_leading(0),
      m_middle(0),
      m_trailing(0),
      m_children(std::make_shared<std::vector<BasicWindow*>>()) {}

// The copied shared_ptr means a child added through either copy is in the list both copies see.
WindowContainer::WindowContainer(const WindowContainer& other) = default;
WindowContainer& WindowContainer::operator=(const WindowContainer& other) = default;

WindowContainer::~WindowContainer() = default;

LPCTSTR WindowContainer::GetWindowClassName() const {
    return L"WindowContainer";
}

UILIB_RESOURCETYPE WindowContainer::GetResourceType() const {
    return BasicWindow::GetResourceType();
}

LRESULT WindowContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    MoveWnd();
    return 0;
}

const std::vector<BasicWindow*>& WindowContainer::Children() const {
    return *m_children;
}

void WindowContainer::AddChild(BasicWindow* window) {
    // The duplicate check comes before SetParent, so a repeated add changes nothing.
    if (!window || std::find(m_children->begin(), m_children->end(), window) != m_children->end()) return;
    window->SetParent(this);
    m_children->push_back(window);
}

void WindowContainer::RemoveChild(BasicWindow* window) {
    auto it = std::find(m_children->begin(), m_children->end(), window);
    // Only the list entry goes; the window's SetParent link and native parent are not changed
    // here.
    if (it != m_children->end()) m_children->erase(it);
}

void WindowContainer::Clear() {
    m_children->clear();
}

void WindowContainer::layout(LAYOUT_ORDER order, float leading, float middle, float trailing) {
    m_order = order;
    m_leading = leading;
    m_middle = middle;
    m_trailing = trailing;
    MoveWnd();
}

void WindowContainer::MoveWnd() {
    // A hidden container neither lays out nor refreshes m_rcClient.
    if (!m_bShow) return;
    ::GetClientRect(m_hWnd, &m_rcClient);
    const RECT& rc = m_rcClient;
    int width = std::abs(rc.right - rc.left), height = std::abs(rc.bottom - rc.top);
    // The client rect is still stored when there is no order or no child.
    if ((m_order != LAYOUT_HORIZONTAL && m_order != LAYOUT_VERTICAL) || m_children->empty()) return;
    bool across = m_order == LAYOUT_HORIZONTAL;
    float span = static_cast<float>(across ? width : height);
    for (BasicWindow* child : *m_children) {
        int x = 0, y = 0, cx = 0, cy = 0;
        bool place = true;
        switch (child->GetLayoutPos()) {
            case WND_POS_LEFT:
            case WND_POS_TOP: {
                // Horizontal, 1000 wide, leading 0.2: s = 200, so the left child is 200 wide at
                // rc.left and as tall as the client area.
                int s = static_cast<int>(span * m_leading);
                x = rc.left;
                y = rc.top;
                cx = across ? s : width;
                cy = across ? height : s;
                break;
            }
            case WND_POS_RIGHT:
            case WND_POS_BOTTOM: {
                // Trailing 0.3 on 1000 wide: s = 300, placed at rc.right - 300.
                int s = static_cast<int>(span * m_trailing);
                x = across ? rc.right - s : rc.left;
                y = across ? rc.top : rc.bottom - s;
                cx = across ? s : width;
                cy = across ? height : s;
                break;
            }
            case WND_POS_CENTER: {
                // Leading 0.2 and middle 0.5 on 1000: the centre starts 200 in and is 500 wide;
                // the shares are not checked to add up to 1, so panes can overlap or leave gaps.
                int offset = static_cast<int>(m_leading * span), s = static_cast<int>(span * m_middle);
                x = across ? offset + rc.left : rc.left;
                y = across ? rc.top : offset + rc.top;
                cx = across ? s : width;
                cy = across ? height : s;
                break;
            }
            default:
                place = false;  // not in a pane: left where it is
                break;
        }
        if (place) ::MoveWindow(child->GetHWND(), x, y, cx, cy, TRUE);
        // Every child is reparented, including one left unplaced.
        child->SetParent(this);
        ::SetParent(child->GetHWND(), m_hWnd);
    }
}

void WindowContainer::ShowWnd(BasicWindow* window) {
    WindowContainer* parent = window ? window->GetParent() : nullptr;
    if (!parent) return;
    for (BasicWindow* child : *parent->m_children) {
        // Within the window's pane, each child is shown only if it is the window and hidden
        // otherwise; other panes are untouched.
        if (child->GetLayoutPos() == window->GetLayoutPos()) child->ShowWnd(child == window);
    }
    // This runs on the parent, so it does nothing unless the parent itself is shown.
    if (auto* nested = dynamic_cast<WindowContainer*>(window)) parent->ReSetContainer(nested);
}

void WindowContainer::HideWnd(BasicWindow* window) {
    WindowContainer* parent = window ? window->GetParent() : nullptr;
    if (!parent) return;
    for (BasicWindow* child : *parent->m_children) {
        // The pane test always holds once child == window, so only the window is hidden and no
        // other child is shown in its place.
        if (child == window && child->GetLayoutPos() == window->GetLayoutPos()) child->ShowWnd(false);
    }
}

void WindowContainer::ShowNextWnd(BasicWindow* window) {
    WindowContainer* parent = window ? window->GetParent() : nullptr;
    if (parent) ShowNeighbour(*parent->m_children, window, true);
}

void WindowContainer::ShowPrevWnd(BasicWindow* window) {
    WindowContainer* parent = window ? window->GetParent() : nullptr;
    if (parent) ShowNeighbour(*parent->m_children, window, false);
}

void WindowContainer::ShowWnd(APP_MODULE module) {
    for (BasicWindow* child : *m_children) {
        if (child->GetAppModule() == module) {
            // ShowWnd(child) goes through the child's parent, which AddChild set to this
            // container.
            ShowWnd(child);
            return;
        }
    }
}

void WindowContainer::HideWnd(APP_MODULE module) {
    if (BasicWindow* window = FindWnd(module)) HideWnd(window);
}

BasicWindow* WindowContainer::FindWnd(APP_MODULE module) {
    for (BasicWindow* child : *m_children) {
        if (child->GetAppModule() == module) return child;
        // Each child's own FindWnd is asked before the next child, which makes the search depth
        // first.
        if (BasicWindow* inner = child->FindWnd(module)) return inner;
    }
    return nullptr;
}

BasicWindow* WindowContainer::FindWnd(const CDuiString& className) {
    for (BasicWindow* child : *m_children) {
        // Case-sensitive exact compare of the two wide strings.
        if (std::wcscmp(child->GetWindowClassName(), className) == 0) return child;
    }
    return nullptr;
}

void WindowContainer::ReSetContainer(WindowContainer* container) {
    if (!m_bShow || !container) return;
    for (BasicWindow* child : *container->m_children) {
        // Hidden children keep their current parent.
        if (!child->IsShowWnd()) continue;
        child->SetParent(container);
        ::SetParent(child->GetHWND(), container->GetHWND());
    }
    if (container->IsShowWnd()) container->MoveWnd();
    for (BasicWindow* child : *container->m_children) {
        auto* nested = dynamic_cast<WindowContainer*>(child);
        // The m_bShow check at each level is this outer container's, not the nested one's.
        if (nested && nested->IsShowWnd()) ReSetContainer(nested);
    }
}
