// WindowContainer: a BasicWindow that lays child windows out in up to three panes and shows one
// child per pane.
#pragma once

#include <memory>
#include <vector>

#include "basic_window.h"

enum LAYOUT_ORDER : int32_t {
    LAYOUT_NONE = 0,
    LAYOUT_HORIZONTAL = 1,  // panes side by side
    LAYOUT_VERTICAL = 2,    // panes one above the other
};

class NQLWIDGETS_API WindowContainer : public BasicWindow {
public:
    WindowContainer();
    WindowContainer(const WindowContainer& other);
    WindowContainer& operator=(const WindowContainer& other);
    ~WindowContainer() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
    // Lays the children out again; the base handler does not run.
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // The first child with the module, searching nested containers depth first; not the container.
    BasicWindow* FindWnd(APP_MODULE module) override;
    // The first direct child whose window class name is exactly the name.
    BasicWindow* FindWnd(const DuiLib::CDuiString& className);

    // The children are not owned; a child added twice is kept once.
    void AddChild(BasicWindow* window);
    void RemoveChild(BasicWindow* window);
    void Clear();
    // Stores the order and the panes' shares of the width (or height) and lays out at once.
    void layout(LAYOUT_ORDER order, float leading, float middle, float trailing);
    void MoveWnd();

    using BasicWindow::ShowWnd;
    // These act on the window's own parent container, whichever container they are called on.
    void ShowWnd(BasicWindow* window);
    void HideWnd(BasicWindow* window);
    void ShowNextWnd(BasicWindow* window);
    void ShowPrevWnd(BasicWindow* window);
    // Shows the first direct child with the module (nested containers are not searched).
    void ShowWnd(APP_MODULE module);
    // Hides the window FindWnd finds for the module (nested containers included).
    void HideWnd(APP_MODULE module);

    const std::vector<BasicWindow*>& Children() const;

protected:
    void ReSetContainer(WindowContainer* container);

    RECT m_rcClient;
    LAYOUT_ORDER m_order;
    float m_leading;
    float m_middle;
    float m_trailing;
    // Shared by copies of the container, so that none releases it under another.
    std::shared_ptr<std::vector<BasicWindow*>> m_children;
};
