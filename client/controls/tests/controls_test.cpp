// The dialog base and the owner-drawn controls on a real dialog: drawing, mouse, focus, typing.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "gallery_dialog.h"
#include "win/handles.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "canvas.h"
#include "drawn_text.h"
#include "screenshot.h"
#include "temp_folder.h"
#include "ui_driver.h"

namespace {

using nqx::test::Canvas;

// One dialog for the suite: under Wine without a window manager every active window that goes
// away costs two seconds.
class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<GalleryDialog>();
        if (shared_->Create(IDD_GALLERY)) shared_->ShowWindow(SW_SHOWNA);
    }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override { ASSERT_NE(dlg.m_hWnd, nullptr); }
    HWND Item(int id) { return ::GetDlgItem(dlg.m_hWnd, id); }
    static std::unique_ptr<GalleryDialog> shared_;
    GalleryDialog& dlg = *shared_;
    // Draws an owner-drawn button into a canvas as WM_DRAWITEM would, with the item state.
    void DrawButton(CButton& button, Canvas& canvas, UINT itemState = 0) {
        RECT r{};
        button.GetClientRect(&r);
        DRAWITEMSTRUCT item{ODT_BUTTON,
                            static_cast<UINT>(button.GetDlgCtrlID()),
                            0,
                            ODA_DRAWENTIRE,
                            itemState,
                            button.m_hWnd,
                            canvas.dc(),
                            r,
                            0};
        button.DrawItem(&item);
    }
};
std::unique_ptr<GalleryDialog> Controls::shared_;

TEST_F(Controls, DialogBaseSetsTextTitleFontAndColours) {
    EXPECT_EQ(dlg.GetWindowText(), L"Norqix弹出对话框");
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, WM_HELP, 0, 0), TRUE);

    HDC dc = ::GetDC(dlg.m_hWnd);
    auto colour = [&](UINT message, int id) {
        return ::SendMessageW(dlg.m_hWnd, message, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(Item(id)));
    };
    // A plain static: black on white, transparent background.
    HBRUSH other = reinterpret_cast<HBRUSH>(colour(WM_CTLCOLORSTATIC, IDC_G_COUNTER));
    EXPECT_EQ(::GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(::GetBkMode(dc), TRANSPARENT);
    LOGBRUSH lb{};
    ::GetObjectW(other, sizeof(lb), &lb);
    EXPECT_EQ(lb.lbColor, RGB(255, 255, 255));
    // The band: band colour on the band brush.
    HBRUSH band = reinterpret_cast<HBRUSH>(colour(WM_CTLCOLORSTATIC, IDC_TITLE_BAND));
    ::GetObjectW(band, sizeof(lb), &lb);
    EXPECT_EQ(lb.lbColor, CDialogEx2::kBandColor);
    EXPECT_EQ(::GetTextColor(dc), CDialogEx2::kBandColor);
    colour(WM_CTLCOLORSTATIC, IDC_TITLE_TEXT);
    EXPECT_EQ(::GetTextColor(dc), RGB(255, 255, 255));
    // An edit box keeps its own colours: the base does not answer with its white brush.
    HBRUSH edit = reinterpret_cast<HBRUSH>(colour(WM_CTLCOLOREDIT, IDC_G_EDIT_LIMITED));
    EXPECT_NE(edit, other);
    ::ReleaseDC(dlg.m_hWnd, dc);

    // The title text has the 12 pt title font, whatever face the system gave it.
    LOGFONTW title{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Item(IDC_TITLE_TEXT), WM_GETFONT, 0, 0)),
                 sizeof(title), &title);
    CFont expected;
    expected.CreatePointFont(120, L"微软雅黑");
    LOGFONTW want{};
    expected.GetLogFont(&want);
    EXPECT_EQ(title.lfHeight, want.lfHeight);
}

TEST_F(Controls, BandDragsTheDialogAndTheRestDoesNot) {
    RECT band = test_ui::RectInParent(Item(IDC_TITLE_BAND));
    POINT inBand{band.left + 40, band.top + 5};
    POINT below{band.left + 40, band.bottom + 40};
    ::ClientToScreen(dlg.m_hWnd, &inBand);
    ::ClientToScreen(dlg.m_hWnd, &below);
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(inBand.x, inBand.y)), HTCAPTION);
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)), HTCLIENT);

    // Without a band (the message box template) the whole client area drags.
    CDialogEx2 bandless(IDD_MSGBOX);
    ASSERT_TRUE(bandless.Create(IDD_MSGBOX));
    RECT client{};
    ::GetClientRect(bandless.m_hWnd, &client);
    POINT middle{client.right / 2, client.bottom / 2};
    ::ClientToScreen(bandless.m_hWnd, &middle);
    EXPECT_EQ(::SendMessageW(bandless.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(middle.x, middle.y)), HTCAPTION);
}

TEST(DialogBase, FallbackFontGoesToEveryChildAndTheBandBecomes31High) {
    GalleryDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_GALLERY));
    auto Item = [&](int id) { return ::GetDlgItem(dlg.m_hWnd, id); };
    dlg.ApplyFallbackFont();
    RECT band = test_ui::RectInParent(Item(IDC_TITLE_BAND));
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.top, 0);
    EXPECT_EQ(band.bottom - band.top, 31);
    for (int id : {IDC_G_COUNTER, IDC_G_EDIT_LIMITED, IDC_TITLE_BAND}) {
        LOGFONTW lf{};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Item(id), WM_GETFONT, 0, 0)), sizeof(lf), &lf);
        EXPECT_STREQ(lf.lfFaceName, L"新宋体") << id;
    }
    // The message box has no band: the fallback leaves its layout alone instead of failing.
    CDialogEx2 bandless(IDD_MSGBOX);
    ASSERT_TRUE(bandless.Create(IDD_MSGBOX));
    bandless.ApplyFallbackFont();
}

TEST_F(Controls, ButtonExDrawsStateColoursAndDisabledWins) {
    struct Case {
        CButtonEx* button;
        int state;
        COLORREF fill, border;
    } cases[] = {
        {&dlg.button, CButtonEx::kNormal, RGB(255, 255, 255), RGB(0, 153, 255)},
        {&dlg.button, CButtonEx::kHover, RGB(0, 153, 255), RGB(255, 255, 255)},
        {&dlg.button, CButtonEx::kPressed, RGB(83, 186, 254), RGB(255, 255, 255)},
        // Disabled whatever state was stored.
        {&dlg.disabledButton, CButtonEx::kHover, RGB(255, 255, 255), RGB(153, 153, 153)},
    };
    for (const auto& c : cases) {
        RECT r{};
        c.button->GetClientRect(&r);
        Canvas canvas(r.right, r.bottom);
        canvas.bits()[0] = 0x123456;
        c.button->m_nState = c.state;
        DrawButton(*c.button, canvas);
        EXPECT_EQ(canvas.At(3, r.bottom / 2), c.fill) << "state " << c.state;
        EXPECT_EQ(canvas.At(r.right / 2, 0), c.border) << "state " << c.state;
    }
    EXPECT_EQ(dlg.disabledButton.GetDrawState(), CButtonEx::kDisabled);
    EXPECT_EQ(dlg.button.m_strCaption, L"确定");
}

// A text set after the first draw is what the button shows (a count-down on a send button).
TEST_F(Controls, ButtonExShowsATextSetAfterItsFirstDraw) {
    CButtonEx& button = dlg.flatButton;  // filled to its edges: its corner is the ground
    const CString before = button.GetWindowText();
    ::RedrawWindow(button.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    button.SetWindowText(L"剩余59S");
    button.UpdateWindow();
    const auto text = [&](const wchar_t* words) {
        return nqx::test::InkOfText(button.m_hWnd, words, static_cast<HFONT>(button.m_font.m_hObject),
                                    RGB(255, 255, 255),
                                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    };
    const nqx::test::Ink shown = nqx::test::InkOnScreen(button.m_hWnd);
    const nqx::test::Ink now = text(L"剩余59S");
    EXPECT_LT(shown.Differences(now), now.Count() / 5);
    EXPECT_LT(shown.Differences(now), shown.Differences(text(before)));
    button.SetWindowText(before);
}

TEST_F(Controls, ButtonExKeepsTheCaptureWhenDraggedOffWhilePressed) {
    CButtonEx& b = dlg.button;
    RECT r{};
    b.GetClientRect(&r);
    b.m_rcItem = r;
    HWND wnd = b.m_hWnd;
    ::SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(b.GetDrawState(), CButtonEx::kHover);
    EXPECT_EQ(::GetCapture(), wnd);
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(b.GetDrawState(), CButtonEx::kPressed);
    ::SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right + 30, 5));
    EXPECT_EQ(b.GetDrawState(), CButtonEx::kNormal);
    EXPECT_EQ(::GetCapture(), wnd);  // the release still comes to the button
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(r.right + 30, 5));
    EXPECT_FALSE(b.m_bMouseDown);
    ::SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(r.right + 30, 5));
    EXPECT_NE(::GetCapture(), wnd);

    // The flat style fills without a border: selected draws normal, otherwise pressed unless hover.
    CButtonEx& flat = dlg.flatButton;
    flat.GetClientRect(&r);
    Canvas canvas(r.right, r.bottom);
    flat.m_nState = CButtonEx::kNormal;
    DrawButton(flat, canvas);
    EXPECT_EQ(canvas.At(r.right / 2, 0), RGB(83, 186, 254));
    flat.m_bSelected = true;
    DrawButton(flat, canvas);
    EXPECT_EQ(canvas.At(r.right / 2, 0), RGB(255, 255, 255));
}

TEST_F(Controls, ImgButtonSizesToOneFrameAndPicksFramesByState) {
    CImgButton& b = dlg.imgButton;
    EXPECT_EQ(b.SetImage(PrefstoreAPI::res_path(L"RES\\iconclose3.png").c_str(), 4, nullptr, 0, 0), 0);
    ASSERT_TRUE(b.HasImage());
    RECT r{};
    b.GetClientRect(&r);
    EXPECT_EQ(r.right, 24);
    EXPECT_EQ(r.bottom, 24);
    EXPECT_EQ(b.FrameFor(0), CImgButton::kFrameNormal);
    EXPECT_EQ(b.FrameFor(ODS_SELECTED), CImgButton::kFramePressed);
    EXPECT_EQ(b.FrameFor(ODS_DISABLED | ODS_SELECTED), CImgButton::kFrameDisabled);
    b.SetChecked(true);
    EXPECT_TRUE(b.IsChecked());
    EXPECT_EQ(b.FrameFor(0), CImgButton::kFramePressed);
    b.SetChecked(false);

    // A picture that does not load keeps size and frames, and draws nothing.
    b.SetImage(L"C:\\missing.png", 1, nullptr, 0, 0);
    EXPECT_FALSE(b.HasImage());
    b.GetClientRect(&r);
    EXPECT_EQ(r.right, 24);
    Canvas canvas(24, 24);
    canvas.bits()[0] = 0x123456;
    DrawButton(b, canvas);
    EXPECT_EQ(canvas.At(0, 0), RGB(0x12, 0x34, 0x56));
}

// Strips with fewer pictures than states: the states beyond the strip show its first picture
// instead of a frame past its end, which drew nothing.
TEST_F(Controls, ImgButtonStatesBeyondTheStripShowTheFirstFrame) {
    CImgButton& b = dlg.imgButton;
    const std::wstring strip = PrefstoreAPI::res_path(L"RES\\iconclose3.png");
    for (int frames = 1; frames <= 4; ++frames) {
        b.SetImage(strip.c_str(), frames, nullptr, 0, 0);
        ASSERT_TRUE(b.HasImage());
        for (UINT state : {0u, UINT(ODS_SELECTED), UINT(ODS_DISABLED)}) {
            const int frame = b.FrameFor(state);
            EXPECT_LT(frame, frames) << frames << " frames, state " << state;
        }
        b.OnMouseHover(0, CPoint(1, 1));  // hover
        EXPECT_LT(b.FrameFor(0), frames);
        EXPECT_EQ(b.FrameFor(0),
                  frames > CImgButton::kFrameHover ? CImgButton::kFrameHover : CImgButton::kFrameNormal);
        b.OnMouseLeave();
    }
    // Two frames, disabled: the normal picture is drawn, not an empty area.
    b.SetImage(strip.c_str(), 2, nullptr, 0, 0);
    RECT r{};
    b.GetClientRect(&r);
    Canvas normal(r.right, r.bottom), disabled(r.right, r.bottom);
    DrawButton(b, normal);
    DrawButton(b, disabled, ODS_DISABLED);
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) ASSERT_EQ(disabled.At(x, y), normal.At(x, y)) << x << "," << y;
    b.SetImage(strip.c_str(), 4, nullptr, 0, 0);
}

// A half-transparent orange pixel as a PNG file.
std::wstring WriteHalfTransparentPng(const nqx::test::TempFolder& folder) {
    const std::wstring path = folder.wide() + L"\\static_alpha.png";
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return {};
    bool saved = false;
    {
        Gdiplus::Bitmap bitmap(8, 8, PixelFormat32bppARGB);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(128, 200, 100, 50));
        UINT count = 0, size = 0;
        Gdiplus::GetImageEncodersSize(&count, &size);
        std::string buffer(size, '\0');
        auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
        Gdiplus::GetImageEncoders(count, size, encoders);
        for (UINT i = 0; i < count && !saved; ++i) {
            if (std::wstring(encoders[i].MimeType) == L"image/png")
                saved = bitmap.Save(path.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return saved ? path : std::wstring();
}

// A 32-bit picture is blended per pixel, so its colours must be premultiplied: unpremultiplied
// ones come out too bright (red saturates at 255 here).
TEST_F(Controls, StaticExBitmapBlendsItsPictureCorrectly) {
    const nqx::test::TempFolder folder;
    const std::wstring png = WriteHalfTransparentPng(folder);
    ASSERT_FALSE(png.empty());
    // The picture's path is the control's text. Wine's own static control keeps no text in the
    // bitmap style, so the control here is a plain window that keeps both.
    WNDCLASSW plain{};
    plain.lpfnWndProc = ::DefWindowProcW;
    plain.hInstance = ::GetModuleHandleW(nullptr);
    plain.lpszClassName = L"NqxPlainPictureHost";
    ::RegisterClassW(&plain);
    HWND wnd = ::CreateWindowExW(0, plain.lpszClassName, png.c_str(), WS_CHILD | SS_BITMAP, 0, 0, 8, 8,
                                 dlg.m_hWnd, nullptr, plain.hInstance, nullptr);
    ASSERT_NE(wnd, nullptr);
    {
        CStaticEx picture;
        ASSERT_TRUE(picture.SubclassWindow(wnd));
        ASSERT_EQ(picture.GetWindowText(), CString(png.c_str()));
        Canvas canvas(8, 8);
        CDC cdc(canvas.dc());
        picture.PaintTo(cdc);
        const COLORREF got = canvas.At(4, 4);
        // 128/255 of the colour over white: about (227, 177, 152).
        EXPECT_NEAR(GetRValue(got), 227, 2);
        EXPECT_NEAR(GetGValue(got), 177, 2);
        EXPECT_NEAR(GetBValue(got), 152, 2);
        picture.DestroyWindow();
    }
}

// The system's static control of the bitmap style keeps no text of its own: the picture named by a
// text set after creation is kept, loaded and drawn all the same, and the static takes its size.
TEST_F(Controls, StaticExBitmapOfTheSystemStaticDrawsAPictureNamedLater) {
    const nqx::test::TempFolder folder;
    const std::wstring png = WriteHalfTransparentPng(folder);
    ASSERT_FALSE(png.empty());
    const HWND wnd = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_BITMAP, 0, 0, 20, 20, dlg.m_hWnd,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(wnd, nullptr);
    CStaticEx picture;
    ASSERT_TRUE(picture.SubclassWindow(wnd));
    picture.SetPicture(png.c_str());
    EXPECT_EQ(picture.GetWindowText(), CString(png.c_str()));
    CRect r;
    picture.GetClientRect(&r);
    EXPECT_EQ(r.Width(), 8);
    EXPECT_EQ(r.Height(), 8);
    Canvas canvas(8, 8);
    CDC cdc(canvas.dc());
    picture.PaintTo(cdc);
    EXPECT_NEAR(GetRValue(canvas.At(4, 4)), 227, 2);
    // A file that does not load leaves it empty and 0 x 0.
    picture.SetPicture((folder.wide() + L"\\missing.png").c_str());
    picture.GetClientRect(&r);
    EXPECT_TRUE(r.IsRectEmpty());
    picture.DestroyWindow();
}

TEST_F(Controls, ImgButtonTransparentPixelsShowTheParentBackground) {
    CImage background;
    ASSERT_TRUE(background.Create(400, 300, 24));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            auto* p = static_cast<BYTE*>(background.GetPixelAddress(x, y));
            p[0] = 0x40;  // blue
            p[1] = static_cast<BYTE>(x);
            p[2] = static_cast<BYTE>(y);
        }
    CImgButton& b = dlg.imgButton;
    b.SetImage(PrefstoreAPI::res_path(L"RES\\iconclose3.png").c_str(), 4, &background, 0, 0);
    RECT at = test_ui::RectInParent(b.m_hWnd);
    Canvas canvas(24, 24);
    DrawButton(b, canvas);
    // The strip's corner is transparent in the normal frame: the parent's picture at that place.
    EXPECT_EQ(canvas.At(1, 1), RGB(static_cast<BYTE>(at.top + 1), static_cast<BYTE>(at.left + 1), 0x40));
    // The cross in the middle is drawn in the frame's white.
    EXPECT_EQ(canvas.At(12, 12), RGB(0xff, 0xff, 0xff));
}

TEST_F(Controls, ImgButtonTooltipAndClick) {
    CImgButton& b = dlg.imgButton;
    // The gallery's screenshot may have given the shared button its tooltip already.
    const HWND existing = b.ToolTip().m_hWnd;
    b.SetToolTipText(nullptr);
    EXPECT_EQ(b.ToolTip().m_hWnd, existing) << "no text makes no tooltip";
    b.SetToolTipText(L"关闭");
    b.SetToolTipText(L"关闭窗口");
    EXPECT_EQ(b.ToolTip().GetToolCount(), 1);
    EXPECT_EQ(b.ToolTip().GetText(&b, 1), L"关闭窗口");

    ::SetFocus(Item(IDC_G_EDIT_LIMITED));
    const int clicksBefore = dlg.imgClicks;
    ::SendMessageW(b.m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.imgClicks, clicksBefore + 1);  // the parent still gets the click
    EXPECT_EQ(::GetFocus(), b.m_hWnd);
}

TEST_F(Controls, StaticExFontsColoursAndFrames) {
    CStaticEx& text = dlg.text;
    text.SetTextFont(L"微软雅黑", 10, RGB(1, 2, 3));
    LOGFONTW got{}, want{};
    text.m_font.GetLogFont(&got);
    CFont ten;
    ten.CreatePointFont(100, L"微软雅黑");
    ten.GetLogFont(&want);
    EXPECT_EQ(got.lfHeight, want.lfHeight);

    HDC dc = ::GetDC(dlg.m_hWnd);
    LRESULT brush = ::SendMessageW(dlg.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                   reinterpret_cast<LPARAM>(text.m_hWnd));
    EXPECT_NE(brush, 0);
    ::ReleaseDC(dlg.m_hWnd, dc);

    RECT r{};
    dlg.grayFrame.GetClientRect(&r);
    Canvas canvas(r.right, r.bottom);
    CDC cdc(canvas.dc());
    dlg.grayFrame.PaintTo(cdc);
    EXPECT_EQ(canvas.At(5, 0), RGB(198, 198, 198));
    EXPECT_EQ(canvas.At(5, 1), RGB(240, 240, 240));
    EXPECT_EQ(canvas.At(5, r.bottom - 1), RGB(223, 223, 223));
}

TEST_F(Controls, StaticExNewTextHasTheParentPaintBehindItFirst) {
    CStaticEx& text = dlg.text;
    text.SetWindowText(L"0/14");
    dlg.UpdateWindow();
    ASSERT_FALSE(::GetUpdateRect(dlg.m_hWnd, nullptr, FALSE));
    text.SetWindowText(L"8/14");
    // The dialog's part under the text is erased before the text draws again.
    const RECT at = test_ui::RectInParent(text.m_hWnd);
    HRGN update = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(::GetUpdateRgn(dlg.m_hWnd, update, FALSE), ERROR);
    EXPECT_TRUE(::RectInRegion(update, &at));
    RECT inside{at.left + 1, at.top + 1, at.left + 2, at.top + 2};
    EXPECT_TRUE(::RectInRegion(update, &inside));
    ::DeleteObject(update);
    dlg.UpdateWindow();
}

TEST_F(Controls, EditExPlaceholderComesAndGoesWithTheFocus) {
    CEditEx& edit = dlg.placeholderEdit;
    EXPECT_EQ(edit.GetWindowText(), L"请输入4~14字符的名称");
    HDC dc = ::GetDC(edit.m_hWnd);
    auto textColour = [&] {
        ::SetTextColor(dc, RGB(9, 9, 9));
        ::SendMessageW(dlg.m_hWnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(edit.m_hWnd));
        return ::GetTextColor(dc);
    };
    EXPECT_EQ(textColour(), RGB(153, 153, 153));
    edit.SetFocus();
    EXPECT_EQ(edit.GetWindowText(), L"");
    ::SendMessageW(edit.m_hWnd, WM_CHAR, L'名', 1);
    EXPECT_EQ(edit.GetWindowText(), L"名");
    EXPECT_EQ(textColour(), RGB(9, 9, 9));  // real text keeps the default colour
    ::SetWindowTextW(edit.m_hWnd, L"");
    ::SetFocus(Item(IDC_G_EDIT_LIMITED));
    EXPECT_EQ(edit.GetWindowText(), L"请输入4~14字符的名称");
    ::ReleaseDC(edit.m_hWnd, dc);

    // The font of SetTextFont is 9/10 of the size given.
    edit.SetTextFont(L"ignored", 10, RGB(0, 0, 0));
    LOGFONTW got{}, want{};
    edit.m_font.GetLogFont(&got);
    CFont nine;
    nine.CreatePointFont(90, L"微软雅黑");
    nine.GetLogFont(&want);
    EXPECT_EQ(got.lfHeight, want.lfHeight);
    EXPECT_STREQ(got.lfFaceName, L"微软雅黑");
}

TEST_F(Controls, TypingPastTheByteLimitPutsTheLastTextBack) {
    struct Case {
        UINT codePage;
        const wchar_t* fits;
        wchar_t extra;
        int bytes;
    } cases[] = {
        {936, L"一二三四五六七", L'八', 14},  // a Chinese character counts two bytes
        {936, L"一二三四五六a", L'b', 13},
        {CP_ACP, L"abcdefghijklmn", L'o', 14},
    };
    for (const auto& c : cases) {
        dlg.limitCodePage = c.codePage;
        dlg.lastLimited.Empty();
        CEditEx& edit = dlg.limitedEdit;
        edit.SetWindowText(L"");
        edit.SetFocus();
        for (const wchar_t* p = c.fits; *p; ++p) ::SendMessageW(edit.m_hWnd, WM_CHAR, *p, 1);
        ::SendMessageW(edit.m_hWnd, WM_CHAR, c.extra, 1);
        if (c.bytes == 13) {
            // 13 bytes leave room for one ASCII byte more, not for a Chinese character.
            EXPECT_EQ(edit.GetWindowText(), CString(c.fits) + CString(c.extra, 1));
            ::SendMessageW(edit.m_hWnd, WM_CHAR, L'八', 1);
            EXPECT_EQ(edit.GetWindowText(), CString(c.fits) + CString(c.extra, 1));
            EXPECT_EQ(dlg.limitedBytes, 14);
        } else {
            EXPECT_EQ(edit.GetWindowText(), c.fits);
            EXPECT_EQ(dlg.limitedBytes, c.bytes);
        }
        int start = -1, end = -1;
        edit.GetSel(start, end);
        EXPECT_EQ(start, edit.GetWindowTextLength());
        EXPECT_EQ(end, start);
        EXPECT_EQ(test_ui::TextOf(Item(IDC_G_COUNTER)), L"14/14");
    }
    EXPECT_EQ(AnsiByteLength(L"微软雅黑", 936), 8);
    EXPECT_EQ(AnsiByteLength(L"", 936), 0);
}

TEST_F(Controls, LinkModeOpensOnlyWebAddresses) {
    struct Case {
        const wchar_t* text;
        bool web;
    } cases[] = {
        {L"https://www.norqix.com/help", true},
        {L"HTTP://example.com", true},
        {L"http://", false},
        {L"C:\\Windows\\System32\\calc.exe", false},
        {L"file:///C:/boot.ini", false},
        {L"https://a.com/ && calc", false},
        {L"javascript:alert(1)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CEditEx::IsWebAddress(c.text), c.web) << CString(c.text).str().size();

    // A click on anything else tells the user instead of handing it to the shell.
    CEditEx& edit = dlg.linkEdit;
    edit.SetWindowText(L"C:\\no\\such\\file.txt");
    std::wstring shown;
    test_ui::RunSoon(
        [&] {
            HWND box = nullptr;
            ::EnumThreadWindows(
                ::GetCurrentThreadId(),
                [](HWND w, LPARAM p) -> BOOL {
                    wchar_t cls[32] = {};
                    ::GetClassNameW(w, cls, 32);
                    if (std::wstring(cls) == L"#32770" && ::IsWindowVisible(w) && ::GetDlgItem(w, 0xFFFF)) {
                        *reinterpret_cast<HWND*>(p) = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&box));
            if (box) {
                shown = test_ui::TextOf(::GetDlgItem(box, 0xFFFF));
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        },
        200);
    int selStart = -1, selEnd = -1;
    edit.SetSel(2, 2);
    ::SendMessageW(edit.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 5));
    EXPECT_EQ(shown, L"无法打开该链接");
    edit.GetSel(selStart, selEnd);
    EXPECT_EQ(selStart, 2);  // the click did not move the caret
}

// A dialog's close button stands on its blue band: the band's colour round a white cross, not a
// white square round a grey one; and it stays inside the band, not reaching into the body below.
TEST_F(Controls, CloseButtonOfTheBandShowsTheBandRoundAWhiteCross) {
    CImgButton& b = dlg.imgButton;
    const RECT before = test_ui::RectInParent(b.m_hWnd);
    dlg.PlaceCloseButton(b);
    const RECT band = test_ui::RectInParent(Item(IDC_TITLE_BAND));
    const RECT close = test_ui::RectInParent(b.m_hWnd);
    EXPECT_GE(close.top, band.top);
    EXPECT_LE(close.bottom, band.bottom) << "the band is " << band.bottom - band.top << " high";
    EXPECT_LE(close.right, band.right);
    Canvas canvas(close.right - close.left, close.bottom - close.top);
    DrawButton(b, canvas);
    EXPECT_EQ(canvas.At(1, 1), CDialogEx2::kBandColor);
    EXPECT_EQ(canvas.At(canvas.width() - 2, canvas.height() - 2), CDialogEx2::kBandColor);
    EXPECT_EQ(canvas.At(canvas.width() / 2, canvas.height() / 2), RGB(0xff, 0xff, 0xff));
    // The gallery's other tests draw it on white, where it stood.
    b.SetBackColor(RGB(255, 255, 255));
    b.SetWindowPos(nullptr, before.left, before.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The drawn box of a picture button's normal frame: the extent of its border colour.
CRect DrawnBox(Canvas& canvas) {
    CRect box(canvas.width(), canvas.height(), -1, -1);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.At(x, y) == RGB(0x00, 0x99, 0xff)) {
                box.left = std::min<int>(box.left, x);
                box.top = std::min<int>(box.top, y);
                box.right = std::max<int>(box.right, x + 1);
                box.bottom = std::max<int>(box.bottom, y + 1);
            }
    return box;
}

// The page buttons that stand side by side (on the data and the backup page, their places those of
// the pages' layouts) show boxes of one width with a gap between them and white rows below them
// down to the window's last row; the page keys' boxes line up although their places do not.
TEST_F(Controls, PageButtonPicturesLineUpWhereTheirButtonsStand) {
    struct Placed {
        const wchar_t* picture;
        int x;  // where the page puts the button
    };
    struct Row {
        Placed first, second, third;
        bool side;  // side by side at the bottom; else stacked keys whose boxes line up
    };
    const Row rows[] = {
        {{L"RES\\btn_edit.png", 586}, {L"RES\\btn_delete.png", 744}, {}, true},
        {{L"RES\\back_delete.png", 586}, {L"RES\\back_restore.png", 744}, {}, true},
        {{L"RES\\KeyUp.png", 595}, {L"RES\\KeyDown.png", 595}, {L"RES\\KeyTips.png", 603}, false},
    };
    CImgButton& b = dlg.imgButton;
    auto boxOf = [&](const Placed& p, int* frameHeight) {
        b.SetImage(PrefstoreAPI::res_path(p.picture).c_str(), 4, nullptr, 0, 0);
        EXPECT_TRUE(b.HasImage()) << p.picture;
        RECT r{};
        b.GetClientRect(&r);
        Canvas canvas(r.right, r.bottom);
        DrawButton(b, canvas);
        *frameHeight = r.bottom;
        CRect box = DrawnBox(canvas);
        box.OffsetRect(p.x, 0);
        return box;
    };
    for (const Row& row : rows) {
        int height = 0;
        const CRect a = boxOf(row.first, &height);
        const CRect c = boxOf(row.second, &height);
        if (row.side) {
            EXPECT_EQ(a.Width(), c.Width()) << row.first.picture;
            EXPECT_GE(c.left - a.right, 6) << row.first.picture << ": the boxes touch";
            for (const CRect& box : {a, c}) EXPECT_GE(height - box.bottom, 5) << row.first.picture;
        } else {
            const CRect t = boxOf(row.third, &height);
            for (const CRect& box : {c, t}) {
                EXPECT_EQ(box.left, a.left) << row.third.picture;
                EXPECT_EQ(box.right, a.right) << row.third.picture;
            }
        }
    }
    b.SetImage(PrefstoreAPI::res_path(L"RES\\iconclose3.png").c_str(), 4, nullptr, 0, 0);
}

// The main window's tabs stand 55 rows below the page origin on its background picture, whose
// title band they belong to: a pressed or hovered tab's block ends with the band, not below it.
TEST(MainWindowPictures, TabBlocksEndWithTheTitleBand) {
    constexpr int kTabTop = 55;
    CImage background;
    ASSERT_EQ(background.Load(PrefstoreAPI::res_path(L"RES\\main_background.png").c_str()), S_OK);
    auto rgb = [](CImage& image, int x, int y) {
        const auto* p = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
        return RGB(p[2], p[1], p[0]);
    };
    int bandBottom = 0;  // the first white row under the band, in the middle of the window
    while (bandBottom < background.GetHeight() && rgb(background, 450, bandBottom) != RGB(255, 255, 255))
        ++bandBottom;
    ASSERT_GT(bandBottom, kTabTop);
    for (const wchar_t* tab : {L"RES\\tab_home.png", L"RES\\tab_data.png", L"RES\\tab_firmware.png",
                               L"RES\\tab_backup.png", L"RES\\tab_quicklogin.png"}) {
        CImage strip;
        ASSERT_EQ(strip.Load(PrefstoreAPI::res_path(tab).c_str()), S_OK);
        ASSERT_TRUE(strip.HasAlphaChannel());
        const int frame = strip.GetWidth() / 4;
        int lastRow = -1;  // of the pressed and hover frames' blocks
        for (int y = 0; y < strip.GetHeight(); ++y)
            for (int x = frame; x < 3 * frame; ++x)
                if (static_cast<const BYTE*>(strip.GetPixelAddress(x, y))[3] != 0) lastRow = y;
        EXPECT_LE(kTabTop + lastRow + 1, bandBottom) << testing::PrintToString(std::wstring(tab));
    }
}

TEST_F(Controls, GalleryScreenshot) {
    dlg.imgButton.SetImage(PrefstoreAPI::res_path(L"RES\\iconclose3.png").c_str(), 4, nullptr, 0, 0);
    dlg.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.limitedEdit.SetWindowText(L"我的令牌");
    dlg.linkEdit.SetWindowText(L"https://www.norqix.com/");
    dlg.imgButton.SetToolTipText(L"关闭");
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        ::Sleep(10);
    }
    EXPECT_FALSE(nqx::test::SaveScreenshot(L"client_controls").empty());
}

}  // namespace
