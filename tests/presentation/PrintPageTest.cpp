// The printed page drawn on an image standing for the printer's page: where the picture and
// its frame land, that the picture stands upright, and the pages that stay empty.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <memory>

#include "presentation/ZantrelView.h"
#include "support/ViewFixture.h"

namespace {

constexpr QRgb kPaper = qRgb(255, 255, 255) & RGB_MASK;
constexpr QRgb kInk = qRgb(0, 0, 0) & RGB_MASK;
constexpr QRgb kUpperHalf = qRgb(200, 30, 30) & RGB_MASK;
constexpr QRgb kLowerHalf = qRgb(30, 30, 200) & RGB_MASK;

// A snapshot whose upper half is red and lower half blue, so a picture printed upside down
// shows.
std::unique_ptr<QPixmap> TwoToneSnapshot(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kLowerHalf);
    QPainter(&image).fillRect(0, 0, width, height / 2, QColor(kUpperHalf));
    return std::make_unique<QPixmap>(QPixmap::fromImage(image));
}

QImage RenderPage(CZantrelView& view, int pageWidth, int pageHeight)
{
    QImage page(pageWidth, pageHeight, QImage::Format_RGB32);
    page.fill(kPaper);
    QPainter painter(&page);
    view.OnPrint(painter, page.rect());
    painter.end();
    return page;
}

QRgb At(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & RGB_MASK;
}

bool IsBlank(const QImage& page)
{
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (At(page, x, y) != kPaper) return false;
    return true;
}

struct PageCase {
    const char* name;
    int snapshotW, snapshotH, pageW, pageH;
    int x, w, h;  // the picture's place; its top is always 10
};

class PrintedPage : public ::testing::TestWithParam<PageCase> {};

}  // namespace

TEST_P(PrintedPage, PictureFillsTheComputedPlaceInsideItsFrame)
{
    const PageCase& c = GetParam();
    ViewFixture fixture;
    fixture.Snapshot() = TwoToneSnapshot(c.snapshotW, c.snapshotH);
    const QImage page = RenderPage(fixture.View(), c.pageW, c.pageH);

    constexpr int top = 10;
    const int left = c.x, right = c.x + c.w, bottom = top + c.h;
    // The frame: each side in ink along its whole length, corners included.
    for (const int y : {top, top + c.h / 2, bottom}) {
        EXPECT_EQ(At(page, left, y), kInk) << "left side at y " << y;
        EXPECT_EQ(At(page, right, y), kInk) << "right side at y " << y;
    }
    for (const int x : {left, left + c.w / 2, right}) {
        EXPECT_EQ(At(page, x, top), kInk) << "top side at x " << x;
        EXPECT_EQ(At(page, x, bottom), kInk) << "bottom side at x " << x;
    }
    // Nothing outside the frame.
    EXPECT_EQ(At(page, left - 1, top + c.h / 2), kPaper);
    EXPECT_EQ(At(page, right + 1, top + c.h / 2), kPaper);
    EXPECT_EQ(At(page, left + c.w / 2, top - 1), kPaper);
    EXPECT_EQ(At(page, left + c.w / 2, bottom + 1), kPaper);
    // The picture fills the frame, upright, right up to its inner edges.
    EXPECT_EQ(At(page, left + 1, top + 1), kUpperHalf);
    EXPECT_EQ(At(page, right - 1, top + 1), kUpperHalf);
    EXPECT_EQ(At(page, left + c.w / 2, top + c.h / 4), kUpperHalf);
    EXPECT_EQ(At(page, left + c.w / 2, top + 3 * c.h / 4), kLowerHalf);
    EXPECT_EQ(At(page, left + 1, bottom - 1), kLowerHalf);
    EXPECT_EQ(At(page, right - 1, bottom - 1), kLowerHalf);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PrintedPage,
    ::testing::Values(
        // sx 9.6 < sy 24: the width limits; the picture starts at the left margin.
        PageCase{"WidthLimits", 100, 50, 960, 1200, 10, 940, 460},
        // sy 4 < sx 9.6: the height limits; the picture is centred across.
        PageCase{"HeightLimits", 500, 250, 4800, 1000, 1410, 1980, 980},
        // Equal scales take the width branch.
        PageCase{"EqualScales", 100, 50, 1000, 500, 10, 980, 480}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(PrintedPageEmpty, NoSnapshotOrNoRoomLeavesThePageBlank)
{
    ViewFixture fixture;
    EXPECT_TRUE(IsBlank(RenderPage(fixture.View(), 300, 400))) << "no snapshot yet";

    fixture.Snapshot() = std::make_unique<QPixmap>();
    EXPECT_TRUE(IsBlank(RenderPage(fixture.View(), 300, 400))) << "null snapshot";

    // A page narrower than its two margins has no room for a picture or a frame.
    fixture.Snapshot() = TwoToneSnapshot(100, 50);
    EXPECT_TRUE(IsBlank(RenderPage(fixture.View(), 15, 400))) << "page too small";
}

TEST(PrintedPageEmpty, PrintingLeavesTheSnapshotInPlace)
{
    ViewFixture fixture;
    fixture.Snapshot() = TwoToneSnapshot(100, 50);
    const QPixmap* before = fixture.Snapshot().get();
    RenderPage(fixture.View(), 960, 1200);
    EXPECT_EQ(fixture.Snapshot().get(), before);
    EXPECT_EQ(fixture.Snapshot()->size(), QSize(100, 50));
}
