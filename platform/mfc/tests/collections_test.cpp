/*
 * Exercises the pointer list and array templates. CTypedPtrList over CPtrList is built with 10 as
 * its argument, so 25 nodes span several blocks. CArray is checked with inserts, ranged removal
 * and out-of-range removal. Ids reads a list front to back with GetNext, which returns the element
 * at the position and advances it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "afxtempl.h"
#include "afxwin.h"

namespace {

struct Job {
    int id;
};

std::vector<int> Ids(CTypedPtrList<CPtrList, Job*>& list) {
    std::vector<int> ids;
    for (POSITION p = list.GetHeadPosition(); p;) ids.push_back(list.GetNext(p)->id);
    return ids;
}

// The job queue's use: append at the tail, find by pointer, unlink, across block boundaries.
TEST(PtrList, AppendsFindsAndUnlinksAcrossBlocks) {
    CTypedPtrList<CPtrList, Job*> list(10);
    std::vector<Job> jobs(25);
    for (int i = 0; i < 25; ++i) {
        jobs[i].id = i;
        list.AddTail(&jobs[i]);
    }
    EXPECT_EQ(list.GetCount(), 25);
    POSITION p = list.Find(&jobs[12]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(list.GetAt(p)->id, 12);
    list.RemoveAt(p);
    EXPECT_EQ(list.Find(&jobs[12]), nullptr);
    list.RemoveAt(list.Find(&jobs[0]));
    list.RemoveAt(list.Find(&jobs[24]));
    EXPECT_EQ(list.GetCount(), 22);
    EXPECT_EQ(list.GetHead()->id, 1);
    EXPECT_EQ(list.GetTail()->id, 23);
    // After removing 12, 0 and 24, the list holds 1 to 23 without 12, so index 10 is 11 and index
    // 11 is 13.
    auto ids = Ids(list);
    ASSERT_EQ(ids.size(), 22u);
    EXPECT_EQ(ids[10], 11);
    EXPECT_EQ(ids[11], 13);
    // Freed nodes are reused and the order stays.
    list.AddHead(&jobs[12]);
    EXPECT_EQ(Ids(list).front(), 12);
    // After RemoveTail takes 23, the tail is 22; GetPrev returns 22 and moves the position back to
    // 21.
    EXPECT_EQ(list.RemoveTail()->id, 23);
    POSITION back = list.GetTailPosition();
    EXPECT_EQ(list.GetPrev(back)->id, 22);
    EXPECT_EQ(list.GetAt(back)->id, 21);
    // FindIndex counts from the head: after AddHead(12) the list starts 12, 1, 2, so index 2 is
    // job 2.
    EXPECT_EQ(list.FindIndex(2), list.Find(&jobs[2]));
    EXPECT_EQ(list.FindIndex(99), nullptr);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    // On an empty list, RemoveHead answers null.
    EXPECT_EQ(list.RemoveHead(), nullptr);
}

// Find with a position searches only after it, so each call finds the next copy of a repeated
// pointer.
TEST(PtrList, FindStartsAfterThePositionGiven) {
    CPtrList list;
    int a = 1, b = 2;
    POSITION first = list.AddTail(&a);
    list.AddTail(&b);
    POSITION second = list.AddTail(&a);
    EXPECT_EQ(list.Find(&a), first);
    EXPECT_EQ(list.Find(&a, first), second);
    EXPECT_EQ(list.Find(&a, second), nullptr);
}

TEST(Array, AddsInsertsAndRemoves) {
    // Trace: 0 10 20 30 40. Inserting 5 at index 1 gives 0 5 10 20 30 40, and removing two from
    // index 3 drops 20 and 30, leaving 0 5 10 40.
    CArray<int, int> a;
    for (int i = 0; i < 5; ++i) a.Add(i * 10);
    a.InsertAt(1, 5);
    a.RemoveAt(3, 2);
    ASSERT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 5);
    EXPECT_EQ(a[2], 10);
    EXPECT_EQ(a[3], 40);
    a.RemoveAt(10);  // out of range: nothing
    EXPECT_EQ(a.GetUpperBound(), 3);
}

}  // namespace
