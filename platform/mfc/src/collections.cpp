/*
 * CPtrList is a doubly linked list of void* whose nodes are carved from blocks of blockSize_ nodes
 * held in blocks_. A removed node goes onto the free_ chain for reuse. A POSITION is a node turned
 * into an opaque value by ToPosition and back by ToNode. GetNext and GetPrev follow the links and
 * return a reference to the stored value. Removing the last element releases every block at once.
 */
#include "mfc/collections.h"

// A block size of zero or less becomes 10.
CPtrList::CPtrList(INT_PTR blockSize) : blockSize_(blockSize > 0 ? blockSize : 10) {}

CPtrList::~CPtrList() = default;

CPtrList::Node* CPtrList::NewNode(Node* prev, Node* next, void* value) {
    if (!free_) {
        // A new block; its nodes join the free chain. Nodes never move once made.
        blocks_.emplace_back(static_cast<size_t>(blockSize_));
        // Each node is pushed onto the front of the chain, so afterwards free_ points at the
        // block's last node and the chain runs backwards through the block.
        for (auto& node : blocks_.back()) {
            node.next = free_;
            free_ = &node;
        }
    }
    Node* node = free_;
    free_ = free_->next;
    *node = Node{next, prev, value};
    ++count_;
    return node;
}

void CPtrList::FreeNode(Node* node) {
    node->value = nullptr;
    node->prev = nullptr;
    node->next = free_;
    free_ = node;
    // When the list becomes empty, RemoveAll drops every block, the node just freed included. An
    // emptied list therefore holds no node memory, and no earlier position stays usable.
    if (--count_ == 0) RemoveAll();
}

POSITION CPtrList::AddHead(void* value) {
    Node* node = NewNode(nullptr, head_, value);
    if (head_) {
        head_->prev = node;
    } else {
        tail_ = node;
    }
    head_ = node;
    return ToPosition(node);
}

POSITION CPtrList::AddTail(void* value) {
    Node* node = NewNode(tail_, nullptr, value);
    if (tail_) {
        tail_->next = node;
    } else {
        head_ = node;
    }
    tail_ = node;
    return ToPosition(node);
}

void* CPtrList::RemoveHead() {
    // An empty list gives null, which looks the same as a stored null value.
    if (!head_) return nullptr;
    void* value = head_->value;
    RemoveAt(ToPosition(head_));
    return value;
}

void* CPtrList::RemoveTail() {
    if (!tail_) return nullptr;
    void* value = tail_->value;
    RemoveAt(ToPosition(tail_));
    return value;
}

void CPtrList::RemoveAt(POSITION position) {
    Node* node = ToNode(position);
    // A null position is ignored.
    if (!node) return;
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        // A node with no predecessor was the head, so its successor becomes the new head. The same
        // reasoning at the tail follows.
        head_ = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else {
        tail_ = node->prev;
    }
    FreeNode(node);
}

void CPtrList::RemoveAll() {
    head_ = tail_ = nullptr;
    count_ = 0;
    free_ = nullptr;
    blocks_.clear();
}

void*& CPtrList::GetNext(POSITION& position) {
    Node* node = ToNode(position);
    // The position must be valid. Past the tail (or the head for GetPrev) it becomes null, which
    // ends a walk.
    position = ToPosition(node->next);
    return node->value;
}

void*& CPtrList::GetPrev(POSITION& position) {
    Node* node = ToNode(position);
    position = ToPosition(node->prev);
    return node->value;
}

POSITION CPtrList::Find(void* value, POSITION startAfter) const {
    // The search starts at the element after startAfter, or at the head when startAfter is null.
    // Values are compared as pointers only.
    Node* node = startAfter ? ToNode(startAfter)->next : head_;
    for (; node; node = node->next)
        if (node->value == value) return ToPosition(node);
    return nullptr;
}

POSITION CPtrList::FindIndex(INT_PTR index) const {
    // An index outside [0, count) gives null. Otherwise the walk takes index steps from the head.
    if (index < 0 || index >= count_) return nullptr;
    Node* node = head_;
    while (index-- > 0) node = node->next;
    return ToPosition(node);
}
