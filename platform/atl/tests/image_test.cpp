// CImage: PNG loading (files written by GDI+), pixel access and drawing with and without alpha.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atlimage.h"
#include "canvas.h"
#include "temp_folder.h"

namespace {

// Each test writes its PNGs with GDI+ into folder_ and reads them back through CImage. GDI+ is
// started once for the whole suite because every WritePng call builds a Gdiplus::Bitmap.
class ImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    // Shuts GDI+ down with the token kept by SetUpTestSuite, after the suite's last test.
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

    // Writes a PNG of the given ARGB pixels (row by row) and returns its path.
    std::wstring WritePng(const wchar_t* name, int width, int height,
                          const std::vector<Gdiplus::ARGB>& pixels,
                          Gdiplus::PixelFormat format = PixelFormat32bppARGB) {
        const std::wstring path = folder_.wide() + L"\\" + name;
        // Pixels are read at y * width + x, so the vector must hold at least width * height
        // entries. No bound is checked.
        Gdiplus::Bitmap bitmap(width, height, format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(pixels[y * width + x]));
        CLSID png{};
        UINT count = 0, size = 0;
        // The encoders are queried twice: first for the count and the byte size of the table, then
        // for the table itself. The table's strings live in the same buffer, which is why the
        // vector is sized in bytes.
        Gdiplus::GetImageEncodersSize(&count, &size);
        std::vector<BYTE> buffer(size);
        auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
        Gdiplus::GetImageEncoders(count, size, codecs);
        for (UINT i = 0; i < count; ++i)
            if (std::wstring(codecs[i].MimeType) == L"image/png") png = codecs[i].Clsid;
        // This uses EXPECT because ASSERT cannot be used in a function that returns a value. The
        // path is returned even when saving failed.
        EXPECT_EQ(bitmap.Save(path.c_str(), &png, nullptr), Gdiplus::Ok);
        return path;
    }

    static ULONG_PTR token_;
    nqx::test::TempFolder folder_;
};
ULONG_PTR ImageTest::token_ = 0;

using nqx::test::Canvas;

// Pixel bytes are blue, green, red, alpha. The half-transparent red 0x80FF0000 must read back with
// red 0xFF; premultiplied, it would be 0xFF * 0x80 / 255 = 0x80.
TEST_F(ImageTest, LoadsAlphaPngAsStraight32BitPixels) {
    auto path = WritePng(L"nqx_image_alpha.png", 2, 1, {0x80FF0000, 0xFF00FF00});
    CImage image;
    ASSERT_EQ(image.Load(path.c_str()), S_OK);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 1);
    EXPECT_EQ(image.GetBPP(), 32);
    EXPECT_TRUE(image.HasAlphaChannel());
    auto* p0 = static_cast<BYTE*>(image.GetPixelAddress(0, 0));
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0[0], 0);     // blue
    EXPECT_EQ(p0[2], 0xFF);  // red, not premultiplied
    EXPECT_EQ(p0[3], 0x80);  // alpha
    // x = 2 equals the width and y = -1 is above the first row, so both fall outside the picture.
    EXPECT_EQ(image.GetPixelAddress(2, 0), nullptr);
    EXPECT_EQ(image.GetPixelAddress(0, -1), nullptr);
}

TEST_F(ImageTest, OpaquePngLoadsAs24BitAndDrawsByCopy) {
    auto path = WritePng(L"nqx_image_opaque.png", 3, 2, std::vector<Gdiplus::ARGB>(6, 0xFF2040C0),
                         PixelFormat24bppRGB);
    CImage image;
    ASSERT_EQ(image.Load(path.c_str()), S_OK);
    EXPECT_EQ(image.GetBPP(), 24);
    EXPECT_FALSE(image.HasAlphaChannel());
    Canvas canvas(4, 4, RGB(255, 255, 255));
    EXPECT_TRUE(image.Draw(canvas.dc(), 1, 1));
    // Drawn at (1, 1), the 3 by 2 picture covers x 1 to 3 and y 1 to 2. That makes (3, 2) its last
    // pixel, while (0, 0) keeps the white background.
    EXPECT_EQ(canvas.At(1, 1), RGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(canvas.At(3, 2), RGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255));
}

TEST_F(ImageTest, PremultipliedPixelsBlendOverTheBackground) {
    // Half-transparent red and fully transparent: after premultiplying, drawing over white gives
    // pink and leaves white where the picture is transparent.
    auto path = WritePng(L"nqx_image_blend.png", 2, 1, {0x80FF0000, 0x00FF0000});
    CImage image;
    ASSERT_EQ(image.Load(path.c_str()), S_OK);
    // Load keeps straight values, as the first test shows, so the colours are premultiplied here
    // by hand before drawing.
    for (int x = 0; x < 2; ++x) {
        auto* p = static_cast<BYTE*>(image.GetPixelAddress(x, 0));
        // Integer division: red 0xFF with alpha 0x80 gives 255 * 128 / 255 = 128, and alpha 0
        // clears every colour byte of the second pixel.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>(p[c] * p[3] / 255);
    }
    Canvas canvas(2, 1, RGB(255, 255, 255));
    EXPECT_TRUE(image.Draw(canvas.dc(), 0, 0));
    COLORREF blended = canvas.At(0, 0);
    // Over white, red comes to 128 + 255 * 127 / 255 = 255 and green to 0 + 127. The tolerances
    // allow for rounding in the blend.
    EXPECT_NEAR(GetRValue(blended), 255, 2);
    EXPECT_NEAR(GetGValue(blended), 127, 3);
    EXPECT_EQ(canvas.At(1, 0), RGB(255, 255, 255));
}

// Loading a path that does not exist must fail and leave the object null with width 0. Draw on
// that null image then returns false.
TEST_F(ImageTest, MissingFileLeavesTheImageEmpty) {
    CImage image;
    EXPECT_NE(image.Load(L"C:\\no\\such\\picture.png"), S_OK);
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.GetWidth(), 0);
    Canvas canvas(1, 1, RGB(1, 2, 3));
    EXPECT_FALSE(image.Draw(canvas.dc(), 0, 0));
}

}  // namespace
