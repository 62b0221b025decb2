// The view draws into fixed places of these pictures, so sizes and white cells are contracts.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>

#include "resources/Bitmaps.h"
#include "resources/ResourceIds.h"

namespace {

// One expected picture size per resource id; the id is repeated in the failure text, so a mismatch
// names its picture.
struct SizeCase {
    int id;
    QSize size;
};

TEST(Artwork, EveryPictureHasItsExactSize)
{
    const SizeCase cases[] = {
        {kBitmapToolbar, {32, 15}},          {kBitmapSetupPressed, {32, 32}},
        {kBitmapSetupNormal, {32, 32}},      {kBitmapCheckStrip, {300, 20}},
        {kBitmapWattFace, {171, 97}},        {kBitmapDbmFace, {171, 97}},
        {kBitmapThermometerFace, {171, 97}}, {kBitmapSliderPlain, {100, 24}},
        {kBitmapSliderTicked, {100, 24}},    {kBitmapPausePressed, {24, 24}},
        {kBitmapPauseNormal, {24, 24}},      {kBitmapPlayPressed, {24, 24}},
        {kBitmapPlayNormal, {24, 24}},       {kBitmapStopPressed, {24, 24}},
        {kBitmapStopNormal, {24, 24}},       {kBitmapConnectPressed, {32, 32}},
        {kBitmapConnectNormal, {32, 32}},    {kBitmapBatteryGauge, {150, 20}},
        {kBitmapSavePressed, {32, 32}},      {kBitmapSaveNormal, {32, 32}},
    };
    for (const SizeCase& c : cases) {
        const QPixmap& picture = LoadBitmapResource(c.id);
        // A null pixmap has the size 0x0, so this check tells a picture that did not load from one
        // that loaded with a wrong size. Both are EXPECTs, so one run reports every wrong picture.
        EXPECT_FALSE(picture.isNull()) << "bitmap " << c.id;
        EXPECT_EQ(picture.size(), c.size) << "bitmap " << c.id;
    }
}

TEST(Artwork, UnknownNumberGivesNullPictureAndRepeatedLoadsShareOne)
{
    // A number without a picture, negative ones included, must give a null pixmap.
    EXPECT_TRUE(LoadBitmapResource(134).isNull());
    EXPECT_TRUE(LoadBitmapResource(-1).isNull());
    // This compares addresses, not pixels: both calls must refer to one and the same pixmap
    // object.
    EXPECT_EQ(&LoadBitmapResource(kBitmapDbmFace), &LoadBitmapResource(kBitmapDbmFace));
}

struct WhiteCellCase {
    int id;
    QRect cell;
};

// Cells the view writes into or fills must start out plain white.
TEST(Artwork, CellsTheViewDrawsIntoAreWhite)
{
    // A QRect built from two corner points includes both corners, so QPoint(35, 30) to QPoint(131,
    // 65) is a cell 97 pixels wide and 36 high.
    const WhiteCellCase cases[] = {
        {kBitmapDbmFace, QRect(QPoint(35, 30), QPoint(131, 65))},
        {kBitmapWattFace, QRect(QPoint(36, 30), QPoint(131, 65))},
        {kBitmapThermometerFace, QRect(QPoint(109, 44), QPoint(155, 59))},
        {kBitmapThermometerFace, QRect(QPoint(109, 67), QPoint(155, 82))},
        {kBitmapBatteryGauge, QRect(QPoint(69, 4), QPoint(140, 15))},
        {kBitmapCheckStrip, QRect(QPoint(25, 1), QPoint(98, 18))},
        {kBitmapCheckStrip, QRect(QPoint(125, 1), QPoint(198, 18))},
        {kBitmapCheckStrip, QRect(QPoint(225, 1), QPoint(298, 18))},
    };
    for (const WhiteCellCase& c : cases) {
        const QImage image = LoadBitmapResource(c.id).toImage();
        // bottom() and right() are the last row and column inside the cell, hence <=; with < the
        // last row and column would go unchecked.
        for (int y = c.cell.top(); y <= c.cell.bottom(); ++y) {
            for (int x = c.cell.left(); x <= c.cell.right(); ++x) {
                // ASSERT ends the test at the first pixel that is not white, so a tinted cell
                // prints one failure and not thousands. qRgb sets alpha to 255, so a transparent
                // pixel fails as well.
                ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255))
                    << "bitmap " << c.id << " at " << x << "," << y;
            }
        }
    }
}

TEST(Artwork, PressedPictureDiffersFromNormal)
{
    const int pairs[][2] = {
        {kBitmapConnectNormal, kBitmapConnectPressed}, {kBitmapSaveNormal, kBitmapSavePressed},
        {kBitmapSetupNormal, kBitmapSetupPressed},     {kBitmapPlayNormal, kBitmapPlayPressed},
        {kBitmapStopNormal, kBitmapStopPressed},       {kBitmapPauseNormal, kBitmapPausePressed}};
    for (const auto& pair : pairs) {
        // The pictures are compared as QImage because that compares their contents, which QPixmap
        // does not offer.
        EXPECT_NE(LoadBitmapResource(pair[0]).toImage(), LoadBitmapResource(pair[1]).toImage())
            << "bitmap " << pair[0];
    }
}

TEST(Artwork, IconsCarryTheirSizes)
{
    const QIcon application = ApplicationIcon();
    // The lists are compared in order, so the sizes must come largest first.
    EXPECT_EQ(application.availableSizes(),
              (QList<QSize>{QSize(48, 48), QSize(32, 32), QSize(16, 16)}));
    const QIcon document = DocumentIcon();
    EXPECT_EQ(document.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
}

}  // namespace
