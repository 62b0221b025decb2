/*
 * Checks which picture the button shows in each state, how the loaded bitmaps decide which states
 * have a picture, and where the caption goes. The picture list holds the normal picture at 0, the
 * pressed one at 1 and, if the pressed bitmap is twice as wide as the normal one, a disabled one
 * at 2. Painted and stored pictures are brought to one pixel format before they are compared.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "controls/ImageTextButton.h"
#include "resources/Bitmaps.h"
#include "resources/ResourceIds.h"

namespace {

QImage Rgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage Shown(CImageTextButton& button)
{
    return Rgb32(button.grab().toImage());
}

QImage Picture(int id)
{
    return Rgb32(LoadBitmapResource(id).toImage());
}

TEST(ImageTextButton, ShowsNormalPictureAndPressedPictureWhileHeldDown)
{
    CImageTextButton button;
    button.LoadBitmaps(kBitmapConnectNormal, kBitmapConnectPressed);
    ASSERT_TRUE(button.m_bImagesLoaded);
    EXPECT_EQ(button.m_imageList.size(), 2u);
    EXPECT_EQ(Shown(button), Picture(kBitmapConnectNormal));

    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // Press and release are sent separately so that the button can be grabbed while it is held
    // down.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(Shown(button), Picture(kBitmapConnectPressed));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(Shown(button), Picture(kBitmapConnectNormal));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(ImageTextButton, DisabledWithTwoPicturesShowsTheNormalOne)
{
    CImageTextButton button;
    button.LoadBitmaps(kBitmapPlayNormal, kBitmapPlayPressed);
    button.setEnabled(false);
    // Two bitmaps of equal width give no third picture, so the disabled state falls back to index
    // 0.
    EXPECT_EQ(button.CurrentImageIndex(), 0);
    EXPECT_EQ(Shown(button), Picture(kBitmapPlayNormal));
}

TEST(ImageTextButton, PressedPictureTwiceAsWideAddsADisabledPicture)
{
    // The 150-pixel gauge as normal picture and the 300-pixel strip as pressed one.
    CImageTextButton button;
    button.LoadBitmaps(kBitmapBatteryGauge, kBitmapCheckStrip);
    ASSERT_EQ(button.m_imageList.size(), 3u);
    button.setDown(true);
    EXPECT_EQ(button.CurrentImageIndex(), 1);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentImageIndex(), 2);
    const QImage shown = Shown(button);
    // The 300-pixel bitmap is cut into two halves of 150: the left one is the pressed picture, the
    // right one, from x 150, the disabled picture.
    EXPECT_EQ(shown.copy(0, 0, 150, 20), Picture(kBitmapCheckStrip).copy(150, 0, 150, 20));
}

// No bitmap has the id 9999, so that load fails. Without a normal picture nothing counts as loaded
// and the index is -1, even though the pressed bitmap exists; without a pressed one the button
// shows index 0 while down.
TEST(ImageTextButton, MissingPicturesDegradeAsDescribed)
{
    CImageTextButton noNormal;
    noNormal.LoadBitmaps(9999, kBitmapPlayPressed);
    EXPECT_FALSE(noNormal.m_bImagesLoaded);
    EXPECT_EQ(noNormal.CurrentImageIndex(), -1);

    CImageTextButton noPressed;
    noPressed.LoadBitmaps(kBitmapPlayNormal, 9999);
    ASSERT_TRUE(noPressed.m_bImagesLoaded);
    noPressed.setDown(true);
    EXPECT_EQ(noPressed.CurrentImageIndex(), 0);
}

TEST(ImageTextButton, SecondLoadReplacesThePictures)
{
    CImageTextButton button;
    button.LoadBitmaps(kBitmapConnectNormal, kBitmapConnectPressed);
    button.LoadBitmaps(kBitmapStopNormal, kBitmapStopPressed);
    // Two pictures, not four: the second load does not append to the first.
    EXPECT_EQ(button.m_imageList.size(), 2u);
    EXPECT_EQ(button.m_bmInfo, QSize(24, 24));
    EXPECT_EQ(Shown(button).copy(0, 0, 24, 24), Picture(kBitmapStopNormal));
}

// Loading leaves the size alone; grab() forces the first paint, and that resizes the button.
TEST(ImageTextButton, TakesThePictureSizeAtItsFirstPaint)
{
    CImageTextButton button;
    button.resize(50, 10);
    button.LoadBitmaps(kBitmapSaveNormal, kBitmapSavePressed);
    EXPECT_EQ(button.size(), QSize(50, 10));
    button.grab();
    EXPECT_EQ(button.size(), QSize(32, 32));
}

TEST(ImageTextButton, CaptionCentredUnlessBothCoordinatesAreGiven)
{
    CImageTextButton centred;
    centred.LoadBitmaps(kBitmapStopNormal, kBitmapStopPressed);
    centred.m_strCaption = QStringLiteral("W");
    centred.m_crTextNormal = QColor(255, 0, 0);
    centred.m_ptText = QPoint(2, -1);  // one coordinate alone does not place the caption
    const QImage shown = Shown(centred);

    CImageTextButton placed;
    placed.LoadBitmaps(kBitmapStopNormal, kBitmapStopPressed);
    placed.m_strCaption = QStringLiteral("W");
    placed.m_crTextNormal = QColor(255, 0, 0);
    placed.m_ptText = QPoint(0, 0);
    const QImage atOrigin = Shown(placed);

    // Finds the reddest pixel by subtracting blue and green from red: pure red scores 255, white
    // only -255. On a tie the first pixel in row order wins, which favours the top of the caption.
    const auto reddest = [](const QImage& image) {
        QPoint best;
        int bestRed = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int red = qRed(p) - qBlue(p) - qGreen(p);
                if (red > bestRed) {
                    bestRed = red;
                    best = QPoint(x, y);
                }
            }
        }
        return best;
    };
    const QPoint centredInk = reddest(shown);
    const QPoint placedInk = reddest(atOrigin);
    // Only the relative position is compared, so the font's exact metrics do not matter.
    EXPECT_GT(centredInk.x(), placedInk.x());
    EXPECT_GT(centredInk.y(), placedInk.y());
}

}  // namespace
