/*
 * Checks CString formatting of wide and long results, trimming, searching and slicing with
 * out-of-range arguments, writing through GetBuffer, and construction from narrow and null
 * strings.
 */
#include <gtest/gtest.h>

#include "afxwin.h"

namespace {

TEST(CString, FormatsAndComparesWideText) {
    CString s;
    s.Format(L"0x%08X %d/%d %s", 0x1234ABu, 7, 14, L"标题");
    EXPECT_EQ(s, L"0x001234AB 7/14 标题");
    // 10 + 1 + 4 + 1 + 2: each of the two CJK characters is one wchar_t.
    EXPECT_EQ(s.GetLength(), 18);
    CString long_;
    long_.Format(L"%0600d", 5);
    EXPECT_EQ(long_.GetLength(), 600);
    EXPECT_EQ(long_.Right(1), L"5");
}

TEST(CString, SlicesSearchesAndEdits) {
    CString s(L"  Norqix弹出对话框  ");
    s.Trim();
    EXPECT_EQ(s, L"Norqix弹出对话框");
    EXPECT_EQ(s.Find(L"弹出"), 6);
    EXPECT_EQ(s.Find(L'x'), 5);
    EXPECT_EQ(s.Find(L"none"), -1);
    EXPECT_EQ(s.Left(6), L"Norqix");
    EXPECT_EQ(s.Mid(6, 2), L"弹出");
    // An out-of-range start or a negative count yields an empty string.
    EXPECT_EQ(s.Mid(100), L"");
    EXPECT_EQ(s.Left(-1), L"");
    CString r(L"a.b.c");
    // Replace returns how many it replaced, and the new dots are not searched again, so two stays
    // two.
    EXPECT_EQ(r.Replace(L".", L".."), 2);
    EXPECT_EQ(r, L"a..b..c");
}

TEST(CString, BufferAndAnsiConversion) {
    CString s;
    wchar_t* buffer = s.GetBuffer(16);
    lstrcpyW(buffer, L"abc");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(CString("plain ascii"), L"plain ascii");
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
}

}  // namespace
