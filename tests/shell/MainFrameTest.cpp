// The program as it starts: application object, main frame, document and view together.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "controls/MessageBoxes.h"
#include "platform/SimulatedBackend.h"
#include "presentation/ZantrelView.h"
#include "shell/MainFrame.h"
#include "shell/ZantrelApp.h"
#include "shell/ZantrelDoc.h"

#include "ShellTestApp.h"

namespace {

QStringList MenuTexts(const QMenuBar* bar)
{
    QStringList texts;
    for (const QAction* menu : bar->actions()) {
        texts << menu->text();
        for (const QAction* item : menu->menu()->actions())
            if (!item->isSeparator()) texts << QStringLiteral("  ") + item->text();
    }
    return texts;
}
}  // namespace

TEST(MainFrame, StartsAsTheFixedLayoutWindowConnectedToAUnit)
{
    CMainFrame* frame = TestApp().MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), QSize(768, 532));
    EXPECT_EQ(frame->windowTitle(), "QTS - Corvane Pelomar II");
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready");
    EXPECT_EQ(frame->ToolBar()->actions().size(), 2);
    EXPECT_EQ(MenuTexts(frame->menuBar()),
              (QStringList{"&File", "  &Print...\tCtrl+P", "  Print Pre&view", "  P&rint Setup...",
                           "  E&xit", "&View", "  &Toolbar", "  &Status Bar", "&Help",
                           "  &About Zantrel..."}));
    EXPECT_TRUE(TestApp().View()->Session().m_bConnected);
}

TEST(MainFrame, UnitNamedAtStartIsConnectedWithoutAsking)
{
    // Two units are attached and the program was started for the second one: no selection
    // dialog was needed (its boxes would have been answered with the first).
    CZantrelView* view = TestApp().View();
    ASSERT_TRUE(view->Session().m_bConnected);
    EXPECT_EQ(view->m_editSerial->text(), "SIM0002");
}

TEST(MainFrame, ViewMenuHidesAndShowsTheBars)
{
    CMainFrame* frame = TestApp().MainFrame();
    QAction* toolbarItem = frame->menuBar()->actions()[1]->menu()->actions()[0];
    ASSERT_TRUE(toolbarItem->isChecked());
    toolbarItem->trigger();
    EXPECT_FALSE(frame->ToolBar()->isVisible());
    EXPECT_FALSE(toolbarItem->isChecked());
    toolbarItem->trigger();
    EXPECT_TRUE(frame->ToolBar()->isVisible());
}

TEST(MainFrame, NewDocumentDoesNotCreateTheControlsTwice)
{
    CZantrelView* view = TestApp().View();
    const int children = static_cast<int>(view->findChildren<QObject*>().size());
    QTest::keyClick(TestApp().MainFrame(), Qt::Key_N, Qt::ControlModifier);
    TestApp().OnFileNew();
    EXPECT_EQ(view->findChildren<QObject*>().size(), children);
    EXPECT_EQ(TestApp().Document()->GetTitle(), "QTS");
    EXPECT_EQ(TestApp().MainFrame()->windowTitle(), "QTS - Corvane Pelomar II");
    EXPECT_TRUE(view->Session().m_bConnected);
}
