/*
 * Sends the check button synthetic mouse events and compares what it paints with the strip its
 * pictures come from. The strip holds three frames of 100 by 20 side by side; the tests expect the
 * first for unchecked, the second for checked and the third for disabled. The fixture gives its
 * button a size, an id and the pictures, while toggling is switched on by the tests that need it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "controls/CheckImageButton.h"
#include "resources/Bitmaps.h"
#include "resources/ResourceIds.h"

namespace {

constexpr int kControlId = 110;
// The size of one frame, so that a grab of the button and a frame line up pixel for pixel.
constexpr QSize kButtonSize(100, 20);
const QPoint kBoxPoint(10, 10);  // inside the check box, left of any caption

// Same pixels as frame `frame` of the check strip within `area`.
bool ShowsFrame(CCheckImageButton& button, int frame, const QRect& area = QRect(0, 0, 20, 20))
{
    // Both images are brought to one format, since QImages of different formats compare as
    // unequal.
    const QImage shown = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage strip =
        LoadBitmapResource(kBitmapCheckStrip).toImage().convertToFormat(QImage::Format_RGB32);
    // Frame n begins at x = n * 100, so the default area of frame 2 covers x 200 to 219. That area
    // ends before x 25, where a caption would begin.
    return shown.copy(area) == strip.copy(area.translated(frame * 100, 0));
}

class CheckImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button.resize(kButtonSize);
        button.m_nId = kControlId;
        button.LoadCheckImages();
    }
    CCheckImageButton button;
};

TEST_F(CheckImageButtonTest, LoadsThreeFramesFromTheStrip)
{
    EXPECT_EQ(button.m_nFrameWidth, 100);
    EXPECT_EQ(button.m_nFrameHeight, 20);
    ASSERT_TRUE(button.m_pImage);
}

// State 2 is the indeterminate one: a press leaves it alone but still notifies, hence three
// signals for two changes of state.
TEST_F(CheckImageButtonTest, PressTogglesCheckedAndUncheckedButKeepsIndeterminate)
{
    button.m_bToggleOnClick = true;
    QSignalSpy clicks(&button, &CCheckImageButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 1);
    EXPECT_TRUE(ShowsFrame(button, 1));
    QTest::mouseClick(&button, Qt::LeftButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 0);
    EXPECT_TRUE(ShowsFrame(button, 0));
    button.SetCheck(2);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 2);

    ASSERT_EQ(clicks.count(), 3);
    for (const QList<QVariant>& click : clicks) EXPECT_EQ(click.at(0).toInt(), kControlId);
}

// Relies on m_bToggleOnClick being off by default.
TEST_F(CheckImageButtonTest, WithoutToggleAPressStillNotifies)
{
    QSignalSpy clicks(&button, &CCheckImageButton::clicked);
    button.SetCheck(1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 1);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(CheckImageButtonTest, OtherButtonsDoNothing)
{
    button.m_bToggleOnClick = true;
    QSignalSpy clicks(&button, &CCheckImageButton::clicked);
    QTest::mouseClick(&button, Qt::RightButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 0);
    EXPECT_EQ(clicks.count(), 0);
}

// The second press arrives as a double-click event, which must neither toggle nor notify. If it
// toggled, the state would be back at 0.
TEST_F(CheckImageButtonTest, DoubleClickTogglesAndNotifiesOnce)
{
    button.m_bToggleOnClick = true;
    QSignalSpy clicks(&button, &CCheckImageButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, kBoxPoint);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, kBoxPoint);
    QTest::mouseDClick(&button, Qt::LeftButton, {}, kBoxPoint);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 1);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(CheckImageButtonTest, DisabledShowsGreyedFrameAndTakesNoClicks)
{
    QWidget parent;
    button.setParent(&parent);
    button.m_bToggleOnClick = true;
    button.SetCheck(1);
    button.setEnabled(false);
    // Being disabled outweighs the check state, so frame 2 shows although the button is checked.
    EXPECT_TRUE(ShowsFrame(button, 2));
    QSignalSpy clicks(&button, &CCheckImageButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kBoxPoint);
    EXPECT_EQ(button.GetCheck(), 1);
    EXPECT_EQ(clicks.count(), 0);
    // The button is a member of the fixture; left as a child, it would be deleted by the parent's
    // destructor.
    button.setParent(nullptr);
}

TEST_F(CheckImageButtonTest, SetCheckIgnoresValuesOutsideTheThreeStates)
{
    // Starting from 1 tells a rejected value apart from a reset to 0.
    button.SetCheck(1);
    button.SetCheck(3);
    EXPECT_EQ(button.GetCheck(), 1);
    button.SetCheck(-1);
    EXPECT_EQ(button.GetCheck(), 1);
    // A value written directly out of range reads, and shows, as unchecked.
    button.m_nCheck = 7;
    EXPECT_EQ(button.GetCheck(), 0);
    EXPECT_TRUE(ShowsFrame(button, 0));
}

// Pixels that differ from the bare first frame are taken as the caption's ink, and none may lie
// left of x 25 or above y 1. The final count keeps the test from passing when no text is drawn.
TEST_F(CheckImageButtonTest, CaptionIsWrittenFromX25)
{
    button.m_strCaption = QStringLiteral("Watt");
    const QImage shown = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage frame =
        LoadBitmapResource(kBitmapCheckStrip).toImage().convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (shown.pixel(x, y) == frame.pixel(x, y)) continue;
            EXPECT_GE(x, 25) << "caption drawn left of its origin at " << x << "," << y;
            EXPECT_GE(y, 1) << "caption drawn above its origin at " << x << "," << y;
            ++changed;
        }
    }
    EXPECT_GT(changed, 0);
}

// Stays outside the fixture, whose SetUp loads the pictures.
TEST(CheckImageButton, WithoutPictureNothingIsPainted)
{
    CCheckImageButton button;
    button.resize(kButtonSize);
    EXPECT_FALSE(button.m_pImage);
    QImage target(kButtonSize, QImage::Format_RGB32);
    target.fill(Qt::magenta);
    // Empty render flags leave out the widget background that render() draws by default, so the
    // magenta changes only if the button itself paints.
    button.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(target.pixel(kBoxPoint), QColor(Qt::magenta).rgb());
}

}  // namespace
