/*
 * Keeps a tree of nodes in step with a flat list of label rows: each node's data points at its
 * row, and each row's tag points back at its node. AddNode puts a new row right after the last row
 * of its parent's subtree, so rows added through it follow depth-first order; RemoveNode and
 * ExpandNode work over that row range. A row's visibility comes from its parent being expanded and
 * its parent row being visible. The list overrides take only label rows and send removal of tagged
 * rows through RemoveNode, so a node and its row go together. Wheel turns feed a smooth scroller
 * that a timer steps.
 */
#include "tree_view.h"

#include <algorithm>
#include <stdexcept>

namespace DuiLib {

namespace {
constexpr wchar_t kLabelRow[] = L"ListLabelElementUI";
// Levels below this show the expander when a row is made; ExpandNode redraws it for the first three.
constexpr int kExpanderLevelsOnAdd = 13;
constexpr int kExpanderLevelsOnExpand = 3;
}  // namespace

// ---- ZRtreeViewNode --------------------------------------------------------------------------

ZRtreeViewNode::ZRtreeViewNode() : ZRtreeViewNode(ZRtreeViewNodeData{}) {}
// Delegates to the three-argument form with no parent; the data is copied into a record the node
// owns.
ZRtreeViewNode::ZRtreeViewNode(const ZRtreeViewNodeData& data) : ZRtreeViewNode(data, nullptr) {}
ZRtreeViewNode::ZRtreeViewNode(const ZRtreeViewNodeData& data, ZRtreeViewNode* parent)
    : parent_(parent), data_(std::make_unique<ZRtreeViewNodeData>(data)) {}
ZRtreeViewNode::~ZRtreeViewNode() = default;

ZRtreeViewNodeData& ZRtreeViewNode::data() {
    return *data_;
}
int ZRtreeViewNode::num_children() const {
    return static_cast<int>(children_.size());
}
// Checked access; the tree view calls it only with indexes below num_children().
ZRtreeViewNode* ZRtreeViewNode::child(int i) {
    if (i < 0 || i >= num_children()) throw std::out_of_range("ZRtreeViewNode::child");
    return children_[static_cast<size_t>(i)];
}
ZRtreeViewNode* ZRtreeViewNode::parent() {
    return parent_;
}
bool ZRtreeViewNode::has_children() const {
    return !children_.empty();
}
// Sets the child's parent and appends it; an existing entry is not looked for, so adding a child
// twice lists it twice.
void ZRtreeViewNode::add_child(ZRtreeViewNode* child) {
    child->set_parent(this);
    children_.push_back(child);
}
// Drops only the first matching entry; the child keeps its parent pointer and is not deleted.
void ZRtreeViewNode::remove_child(ZRtreeViewNode* child) {
    auto found = std::find(children_.begin(), children_.end(), child);
    if (found != children_.end()) children_.erase(found);
}
// Follows the last child down each level: when a parent's last child has children, the result is
// that child's own deepest last descendant.
ZRtreeViewNode* ZRtreeViewNode::get_last_child() {
    ZRtreeViewNode* node = this;
    while (node->has_children()) node = node->children_.back();
    return node;
}
void ZRtreeViewNode::set_parent(ZRtreeViewNode* parent) {
    parent_ = parent;
}

// ---- ZRtreeViewUI ----------------------------------------------------------------------------

std::unique_ptr<ZRtreeViewNode> ZRtreeViewUI::NewRoot() {
    // Level -1 makes AddNode give top-level nodes level 0; the root never gets a row.
    ZRtreeViewNodeData data;
    data.level = -1;
    data.expand = true;
    return std::make_unique<ZRtreeViewNode>(data);
}

ZRtreeViewUI::ZRtreeViewUI() : m_root(NewRoot()) {
    // Row texts carry HTML fragments for the gaps and the expander, so the list draws its items'
    // text as HTML.
    GetListInfo()->bShowHtml = true;
}

ZRtreeViewUI::~ZRtreeViewUI() {
    // Rows go with the list; the nodes are this view's.
    for (int i = m_root->num_children() - 1; i >= 0; --i) DestroyTree(m_root->child(i));
}

// Deletes the subtree bottom-up, children last to first; rows are not touched.
void ZRtreeViewUI::DestroyTree(ZRtreeViewNode* node) {
    for (int i = node->num_children() - 1; i >= 0; --i) DestroyTree(node->child(i));
    delete node;
}

ZRtreeViewNode* ZRtreeViewUI::GetRoot() {
    return m_root.get();
}

// Null is not a label row, and the class name must match exactly.
bool ZRtreeViewUI::IsLabelRow(CControlUI* control) {
    return control && std::wcscmp(control->GetClass(), kLabelRow) == 0;
}

// The indent is <x 6> plus one <x 24> per level, followed by the expander fragment when the level
// is below expanderLevels. A collapsed level-2 node gets <x 6><x 24><x 24>, then the collapse
// fragment, then its text.
CDuiString ZRtreeViewUI::RowText(ZRtreeViewNode* node, int expanderLevels) const {
    const ZRtreeViewNodeData& data = node->data();
    CDuiString text = L"<x 6>";
    for (int i = 0; i < data.level; ++i) text += L"<x 24>";
    if (data.level < expanderLevels) text += data.expand ? m_expandImage : m_collapseImage;
    text += data.text;
    return text;
}

// A null text or value becomes empty, and the number is stored as given.
ZRtreeViewNode* ZRtreeViewUI::AddNode(LPCTSTR text, LPCTSTR value, int number, ZRtreeViewNode* parent) {
    if (!parent) parent = m_root.get();
    auto* row = new CListLabelElementUI;
    ZRtreeViewNodeData data;
    data.level = parent->data().level + 1;
    data.value = value ? value : L"";
    data.number = number;
    data.expand = true;
    data.text = text ? text : L"";
    data.list_elment = row;
    auto node = std::make_unique<ZRtreeViewNode>(data);

    if (parent != m_root.get()) {
        CListLabelElementUI* parentRow = parent->data().list_elment;
        // A row under a collapsed or hidden parent starts hidden; top-level rows are left visible.
        if (!(parent->data().expand && parentRow && parentRow->IsVisible())) row->SetInternVisible(false);
    }
    row->SetText(RowText(node.get(), kExpanderLevelsOnAdd));
    row->SetTag(reinterpret_cast<UINT_PTR>(node.get()));
    if (data.level == 0) row->SetBkImage(L"file='tree_top.png' corner='2,1,2,1' fade='100'");

    // The row goes right after the last row of the parent's subtree, or right after the parent's
    // own row when it has no children yet. When the root has no nodes, the row goes at 0. Example:
    // adding shop under sites, after bank and its child icbc at row 3, puts shop at index 4.
    int index = 0;
    if (parent->has_children()) {
        index = GetItemIndex(parent->get_last_child()->data().list_elment) + 1;
    } else if (parent != m_root.get()) {
        index = GetItemIndex(parent->data().list_elment) + 1;
    }
    // The list owns the row from here, also when it refuses it.
    if (!CListUI::AddAt(row, index)) return nullptr;
    // The node passes to the tree only once its row is in the list; on refusal the unique_ptr
    // deletes it.
    ZRtreeViewNode* added = node.release();
    parent->add_child(added);
    return added;
}

bool ZRtreeViewUI::RemoveNode(ZRtreeViewNode* node) {
    // Children are removed first, last to first, so each recursive call ends at a row with no
    // descendants.
    if (!node || node == m_root.get()) return false;
    while (node->has_children()) RemoveNode(node->child(node->num_children() - 1));
    // By index: the list's Remove would come back here through RemoveAt.
    if (CListLabelElementUI* row = node->data().list_elment) {
        int index = GetItemIndex(row);
        if (index >= 0) CListUI::RemoveAt(index);
    }
    // The node is detached before it is deleted, so its parent's children never hold a freed
    // pointer.
    if (ZRtreeViewNode* parent = node->parent()) parent->remove_child(node);
    delete node;
    return true;
}

void ZRtreeViewUI::ExpandNode(ZRtreeViewNode* node, bool expand) {
    // Also returns when the state is unchanged, which leaves the row text as it was.
    if (!node || node == m_root.get() || node->data().expand == expand) return;
    node->data().expand = expand;
    CListLabelElementUI* row = node->data().list_elment;
    if (!row) return;
    // Redrawn with three expander levels, so a node at level 3 or deeper loses its expander
    // fragment here.
    row->SetText(RowText(node, kExpanderLevelsOnExpand));
    // A hidden row or a childless node needs no visibility change below it.
    if (!row->IsVisible() || !node->has_children()) return;
    int first = GetItemIndex(node->child(0)->data().list_elment);
    int last = GetItemIndex(node->get_last_child()->data().list_elment);
    // Walks the subtree's rows in order, so each row's parent row is settled before the row
    // itself. A row shows only when its parent is expanded and its parent row is visible. The
    // first >= 0 test ends the loop when the first child's row is not in the list.
    for (int i = first; i >= 0 && i <= last; ++i) {
        CControlUI* control = GetItemAt(i);
        if (!IsLabelRow(control)) continue;
        auto* rowNode = reinterpret_cast<ZRtreeViewNode*>(control->GetTag());
        ZRtreeViewNode* parent = rowNode ? rowNode->parent() : nullptr;
        if (!parent) continue;
        CListLabelElementUI* parentRow = parent->data().list_elment;
        control->SetInternVisible(parent->data().expand && parentRow && parentRow->IsVisible());
    }
    NeedUpdate();
}

SIZE ZRtreeViewUI::GetExpanderSizeX(ZRtreeViewNode* node) const {
    if (!node || node == m_root.get()) return {0, 0};
    int level = node->data().level;
    // Only levels 0 to 2 have an expander range; level 0 gives {2, 26}.
    if (level < 0 || level > 2) return {0, 0};
    return {24 * level + 2, 24 * level + 26};
}

void ZRtreeViewUI::SetExpandImage(LPCTSTR text) {
    m_expandImage = text ? text : L"";
}
void ZRtreeViewUI::SetUnExpandImage(LPCTSTR text) {
    m_collapseImage = text ? text : L"";
}

bool ZRtreeViewUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool ZRtreeViewUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!IsLabelRow(pControl)) {
        delete pControl;  // the container owns what it is given, taken or not
        return false;
    }
    return CListUI::AddAt(pControl, iIndex);
}

bool ZRtreeViewUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    if (!IsLabelRow(pControl)) return false;
    // An untagged row has no node, so it is removed alone by index.
    if (pControl->GetTag() == 0) {
        int index = GetItemIndex(pControl);
        return index >= 0 && CListUI::RemoveAt(index, bDoNotDestroy);
    }
    auto* node = reinterpret_cast<ZRtreeViewNode*>(pControl->GetTag());
    // Only a row that is this view's own node's row can stand for its subtree.
    if (node->data().list_elment != pControl) return false;
    return RemoveNode(node);
}

bool ZRtreeViewUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* control = GetItemAt(iIndex);
    if (!IsLabelRow(control)) return false;
    // Untagged rows go straight to the list; a tagged row is removed with its whole subtree
    // through Remove.
    if (control->GetTag() == 0) return CListUI::RemoveAt(iIndex, bDoNotDestroy);
    return Remove(control, bDoNotDestroy);
}

void ZRtreeViewUI::RemoveAll() {
    // The list drops all rows first; then the nodes are deleted and a fresh root replaces the old
    // one.
    CListUI::RemoveAll();
    for (int i = m_root->num_children() - 1; i >= 0; --i) DestroyTree(m_root->child(i));
    m_root = NewRoot();
}

void ZRtreeViewUI::SetVisible(bool bVisible) {
    // Skips the call when visibility is unchanged.
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
}

void ZRtreeViewUI::SetInternVisible(bool bVisible) {
    // Calls CControlUI's version directly, bypassing every class between it and this one.
    CControlUI::SetInternVisible(bVisible);
}

void ZRtreeViewUI::DoEvent(TEventUI& event) {
    // With the mouse disabled, mouse events go to the parent, or to the vertical layout's handling
    // when there is no parent.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CVerticalLayoutUI::DoEvent(event);
        return;
    }
    // Each timer tick takes one step. A positive step scrolls up and stops at the top; a negative
    // step scrolls down and stops at the end of the range. With no steps left, or at an end, the
    // scroller is cleared and the timer killed.
    if (event.Type == UIEVENT_TIMER && event.wParam == CSmoothScroll::kTimerId) {
        if (m_scroll.StepsLeft() != 0) {
            int step = m_scroll.NextStep();
            SIZE pos = GetScrollPos();
            int range = GetList()->GetScrollRange().cy;
            if ((step > 0 && pos.cy != 0) || (step < 0 && pos.cy < range)) {
                SetScrollPos({pos.cx, pos.cy - step});
                return;
            }
        }
        m_scroll.Clear();
        if (m_pManager) m_pManager->KillTimer(this, CSmoothScroll::kTimerId);
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // The window's wheel message: a positive turn scrolls up.
        WORD direction = static_cast<short>(HIWORD(event.wParam)) > 0 ? 0 : 1;
        m_scroll.Wheel(direction);
        if (m_pManager) m_pManager->SetTimer(this, CSmoothScroll::kTimerId, CSmoothScroll::kTimerPeriodMs);
        return;
    }
    CListUI::DoEvent(event);
}

}  // namespace DuiLib
