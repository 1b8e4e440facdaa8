// A tree shown in a list: each node is a label row whose HTML text is indented by the node's depth
// and led by an expander fragment; collapsing a node hides its descendants' rows. The wheel scrolls
// the list smoothly. Each row's tag points to its node.
#pragma once

#include <memory>
#include <vector>

#include "duilib/UIlib.h"
#include "widgets_export.h"

namespace DuiLib {

struct NQLWIDGETS_API ZRtreeViewNodeData {
    int level = -1;  // -1 for the root, 0 for its children, ...
    bool expand = false;
    CDuiString text;
    CDuiString value;
    int number = -1;
    CListLabelElementUI* list_elment = nullptr;  // the node's row; null for the root
};

class NQLWIDGETS_API ZRtreeViewNode {
public:
    ZRtreeViewNode();
    explicit ZRtreeViewNode(const ZRtreeViewNodeData& data);
    // The parent is remembered; the node is not added to its children.
    ZRtreeViewNode(const ZRtreeViewNodeData& data, ZRtreeViewNode* parent);
    ZRtreeViewNode(const ZRtreeViewNode&) = delete;
    ZRtreeViewNode& operator=(const ZRtreeViewNode&) = delete;
    ~ZRtreeViewNode();

    ZRtreeViewNodeData& data();
    int num_children() const;
    // Throws std::out_of_range outside 0..num_children()-1.
    ZRtreeViewNode* child(int i);
    ZRtreeViewNode* parent();
    bool has_children() const;
    void add_child(ZRtreeViewNode* child);
    void remove_child(ZRtreeViewNode* child);
    // The deepest last descendant, or this node when it has no children.
    ZRtreeViewNode* get_last_child();

private:
    void set_parent(ZRtreeViewNode* parent);

    std::vector<ZRtreeViewNode*> children_;  // owned by the tree view, not by the node
    ZRtreeViewNode* parent_;
    std::unique_ptr<ZRtreeViewNodeData> data_;
};

class NQLWIDGETS_API ZRtreeViewUI : public CListUI {
public:
    ZRtreeViewUI();
    ZRtreeViewUI(const ZRtreeViewUI&) = delete;
    ZRtreeViewUI& operator=(const ZRtreeViewUI&) = delete;
    ~ZRtreeViewUI() override;

    ZRtreeViewNode* GetRoot();
    // A new node (and row) under the parent (null: the root); null when the list refuses the row.
    ZRtreeViewNode* AddNode(LPCTSTR text, LPCTSTR value, int number, ZRtreeViewNode* parent = nullptr);
    // Removes the node, its subtree and their rows; false for null or the root.
    bool RemoveNode(ZRtreeViewNode* node);
    void ExpandNode(ZRtreeViewNode* node, bool expand);
    // Left and right x of the expander within a row of level 0 to 2; {0, 0} otherwise.
    SIZE GetExpanderSizeX(ZRtreeViewNode* node) const;
    void SetExpandImage(LPCTSTR text);
    void SetUnExpandImage(LPCTSTR text);

    // Only label rows are taken.
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void DoEvent(TEventUI& event) override;

    const CSmoothScroll& Scroll() const { return m_scroll; }

private:
    CDuiString RowText(ZRtreeViewNode* node, int expanderLevels) const;
    static bool IsLabelRow(CControlUI* control);
    void DestroyTree(ZRtreeViewNode* node);
    static std::unique_ptr<ZRtreeViewNode> NewRoot();

    std::unique_ptr<ZRtreeViewNode> m_root;
    CDuiString m_expandImage;
    CDuiString m_collapseImage;
    CSmoothScroll m_scroll;
};

}  // namespace DuiLib
