// Pointer lists and arrays: CPtrList (a doubly linked list of void*, walked with POSITION values),
// CTypedPtrList over it, and CArray. Ownership of what the pointers point to stays with the user.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "mfc/object.h"

struct __POSITION {};
using POSITION = __POSITION*;

class CPtrList : public CObject {
public:
    // Nodes are allocated blockSize at a time, as the class library's lists do.
    explicit CPtrList(INT_PTR blockSize = 10);
    CPtrList(const CPtrList&) = delete;
    CPtrList& operator=(const CPtrList&) = delete;
    ~CPtrList() override;

    INT_PTR GetCount() const { return count_; }
    INT_PTR GetSize() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }

    POSITION AddHead(void* value);
    POSITION AddTail(void* value);
    void* RemoveHead();
    void* RemoveTail();
    void RemoveAt(POSITION position);
    void RemoveAll();

    POSITION GetHeadPosition() const { return ToPosition(head_); }
    POSITION GetTailPosition() const { return ToPosition(tail_); }
    void*& GetHead() { return head_->value; }
    void*& GetTail() { return tail_->value; }
    // The value at the position; the position moves on to the next (or null at the end).
    void*& GetNext(POSITION& position);
    void*& GetPrev(POSITION& position);
    void*& GetAt(POSITION position) { return ToNode(position)->value; }
    void SetAt(POSITION position, void* value) { ToNode(position)->value = value; }
    // The first position after startAfter (from the head when null) holding the value.
    POSITION Find(void* value, POSITION startAfter = nullptr) const;
    POSITION FindIndex(INT_PTR index) const;

private:
    struct Node {
        Node* next;
        Node* prev;
        void* value;
    };
    static POSITION ToPosition(Node* node) { return reinterpret_cast<POSITION>(node); }
    static Node* ToNode(POSITION position) { return reinterpret_cast<Node*>(position); }
    Node* NewNode(Node* prev, Node* next, void* value);
    void FreeNode(Node* node);

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    INT_PTR count_ = 0;
    Node* free_ = nullptr;
    std::vector<std::vector<Node>> blocks_;
    INT_PTR blockSize_;
};

// A pointer list of one pointer type.
template <class BaseList, class T>
class CTypedPtrList : public BaseList {
public:
    explicit CTypedPtrList(INT_PTR blockSize = 10) : BaseList(blockSize) {}
    POSITION AddHead(T value) { return BaseList::AddHead(value); }
    POSITION AddTail(T value) { return BaseList::AddTail(value); }
    T RemoveHead() { return static_cast<T>(BaseList::RemoveHead()); }
    T RemoveTail() { return static_cast<T>(BaseList::RemoveTail()); }
    T GetHead() { return static_cast<T>(BaseList::GetHead()); }
    T GetTail() { return static_cast<T>(BaseList::GetTail()); }
    T GetNext(POSITION& position) { return static_cast<T>(BaseList::GetNext(position)); }
    T GetPrev(POSITION& position) { return static_cast<T>(BaseList::GetPrev(position)); }
    T GetAt(POSITION position) { return static_cast<T>(BaseList::GetAt(position)); }
    void SetAt(POSITION position, T value) { BaseList::SetAt(position, value); }
};

// A growable array of values.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return items_.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    void SetSize(INT_PTR size) { items_.resize(static_cast<size_t>(size)); }
    INT_PTR Add(ARG_TYPE value) {
        items_.push_back(value);
        return GetSize() - 1;
    }
    TYPE& GetAt(INT_PTR index) { return items_.at(static_cast<size_t>(index)); }
    const TYPE& GetAt(INT_PTR index) const { return items_.at(static_cast<size_t>(index)); }
    void SetAt(INT_PTR index, ARG_TYPE value) { items_.at(static_cast<size_t>(index)) = value; }
    TYPE& operator[](INT_PTR index) { return GetAt(index); }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    void InsertAt(INT_PTR index, ARG_TYPE value) {
        if (index > GetSize()) items_.resize(static_cast<size_t>(index));
        items_.insert(items_.begin() + index, value);
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (index < 0 || count <= 0 || index >= GetSize()) return;
        INT_PTR end = index + count < GetSize() ? index + count : GetSize();
        items_.erase(items_.begin() + index, items_.begin() + end);
    }
    void RemoveAll() { items_.clear(); }
    TYPE* GetData() { return items_.data(); }

private:
    std::vector<TYPE> items_;
};
