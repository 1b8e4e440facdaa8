// What the controls draw, read back pixel by pixel from a canvas: no window is needed.
#include <gtest/gtest.h>

#include <memory>

#include "canvas.h"
#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);

std::unique_ptr<CControlUI> Build(const wchar_t* xml) {
    CDialogBuilder builder;
    return std::unique_ptr<CControlUI>(builder.Create(xml, nullptr, nullptr, nullptr));
}

}  // namespace

// A bordered field in a row (a check-code field beside its send button) kept its outline one pixel
// right and down, so the row's clip cut the outline's bottom line off.
TEST(Paint, OutlineCoversTheControlsOwnEdgePixelsInARowAndInAColumn) {
    auto root = Build(
        L"<VerticalLayout inset=\"4,4,4,4\"><Control height=\"6\" />"
        L"<HorizontalLayout height=\"10\"><Control name=\"in_row\" bordersize=\"1\" "
        L"bordercolor=\"#FF0000FF\" />"
        L"<Control width=\"10\" bkcolor=\"#FF00FF00\" /></HorizontalLayout>"
        L"<Control name=\"in_column\" height=\"10\" padding=\"0,4,0,0\" bordersize=\"2\" "
        L"bordercolor=\"#FF0000FF\" />"
        L"</VerticalLayout>");
    ASSERT_TRUE(root);
    root->SetPos({0, 0, 40, 40});
    auto owned = std::make_unique<nqx::test::Canvas>(40, 40, kWhite);
    const nqx::test::Canvas& canvas = *owned;
    ASSERT_TRUE(canvas.ok());
    root->DoPaint(canvas.dc(), RECT{0, 0, 40, 40});

    for (const wchar_t* name : {L"in_row", L"in_column"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        CControlUI* c = root->FindControlByName(name);
        ASSERT_TRUE(c);
        const RECT rc = c->GetPos();
        const int size = c->GetBorderSize();
        const int midX = (rc.left + rc.right) / 2, midY = (rc.top + rc.bottom) / 2;
        for (int i = 0; i < size; ++i) {
            EXPECT_EQ(canvas.At(midX, rc.top + i), kBlue) << "top line " << i;
            EXPECT_EQ(canvas.At(midX, rc.bottom - 1 - i), kBlue) << "bottom line " << i;
            EXPECT_EQ(canvas.At(rc.left + i, midY), kBlue) << "left line " << i;
            EXPECT_EQ(canvas.At(rc.right - 1 - i, midY), kBlue) << "right line " << i;
        }
        // Nothing of the outline inside it or outside it.
        EXPECT_EQ(canvas.At(midX, rc.top + size), kWhite);
        EXPECT_EQ(canvas.At(midX, rc.bottom - 1 - size), kWhite);
        EXPECT_EQ(canvas.At(rc.left + size, midY), kWhite);
        EXPECT_EQ(canvas.At(rc.right - 1 - size, midY), kWhite);
        EXPECT_EQ(canvas.At(midX, rc.bottom), kWhite);
        EXPECT_EQ(canvas.At(rc.left - 1, midY), kWhite);
    }
}

// A send button counting down is disabled: it shows its disabled colour, not the blue of a button
// that can be pressed.
TEST(Paint, ADisabledButtonFillsWithItsDisabledColour) {
    auto root = Build(
        L"<HorizontalLayout><Button name=\"send\" bkcolor=\"#FF0099FF\" disabledbkcolor=\"#FFB3B3B3\" "
        L"borderround=\"4,4\" /><Button name=\"plain\" bkcolor=\"#FF0099FF\" /></HorizontalLayout>");
    ASSERT_TRUE(root);
    root->SetPos({0, 0, 40, 20});
    auto owned = std::make_unique<nqx::test::Canvas>(40, 20, kWhite);
    const nqx::test::Canvas& canvas = *owned;
    ASSERT_TRUE(canvas.ok());
    root->DoPaint(canvas.dc(), RECT{0, 0, 40, 20});
    EXPECT_EQ(canvas.At(10, 10), RGB(0x00, 0x99, 0xFF));

    root->FindControlByName(L"send")->SetEnabled(false);
    root->FindControlByName(L"plain")->SetEnabled(false);
    root->DoPaint(canvas.dc(), RECT{0, 0, 40, 20});
    EXPECT_EQ(canvas.At(10, 10), RGB(0xB3, 0xB3, 0xB3));
    EXPECT_EQ(canvas.At(30, 10), RGB(0x00, 0x99, 0xFF));  // without one, its own colour stays
}
