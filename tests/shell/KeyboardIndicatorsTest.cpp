// The status bar's lock-key indicators follow the keyboard as the display server tells of its
// changes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "ShellTestApp.h"
#include "shell/KeyboardIndicators.h"
#include "shell/MainFrame.h"
#include "shell/ZantrelApp.h"

// Last: the X library's macros (None, Status, Bool) would clash with the headers above.
#include <X11/XKBlib.h>

namespace {

// The indicator texts the status bar shows: CAP, NUM, SCRL or empty.
QStringList IndicatorTexts()
{
    QStringList texts;
    for (const QLabel* label : TestApp().MainFrame()->statusBar()->findChildren<QLabel*>())
        if (label->property("indicatorText").isValid()) texts << label->text();
    return texts;
}

// Locks or unlocks modifiers of the display's core keyboard, as a key press would.
void LockModifiers(unsigned int mask, bool locked)
{
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XkbLockModifiers(display, XkbUseCoreKbd, mask, locked ? mask : 0);
    XFlush(display);
}

}  // namespace

TEST(KeyboardIndicators, IndicatorBitsNameTheLockKeys)
{
    EXPECT_EQ(LockKeysOf(0x0u), (LockKeyState{false, false, false}));
    EXPECT_EQ(LockKeysOf(0x1u), (LockKeyState{true, false, false}));
    EXPECT_EQ(LockKeysOf(0x2u), (LockKeyState{false, true, false}));
    EXPECT_EQ(LockKeysOf(0x4u | 0x8u), (LockKeyState{false, false, true}));
}

TEST(KeyboardIndicators, StatusBarFollowsTheLockKeys)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_FAIL() << "needs the xcb platform on an X display";
    LockModifiers(LockMask | Mod2Mask, false);
    ASSERT_TRUE(QTest::qWaitFor([] { return IndicatorTexts() == QStringList{"", "", ""}; }, 2000));

    LockModifiers(LockMask, true);
    EXPECT_TRUE(QTest::qWaitFor([] { return IndicatorTexts() == QStringList{"CAP", "", ""}; }, 2000))
        << IndicatorTexts().join(QLatin1Char(',')).toStdString();
    LockModifiers(Mod2Mask, true);  // Num Lock
    EXPECT_TRUE(QTest::qWaitFor([] { return IndicatorTexts() == QStringList{"CAP", "NUM", ""}; }, 2000))
        << IndicatorTexts().join(QLatin1Char(',')).toStdString();

    LockModifiers(LockMask | Mod2Mask, false);
    EXPECT_TRUE(QTest::qWaitFor([] { return IndicatorTexts() == QStringList{"", "", ""}; }, 2000));
}
