// The program as it starts: application object, main frame, document and view together.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "controls/MessageBoxes.h"
#include "operations/DialogTraceStatistics.h"
#include "presentation/AllUnitsWindow.h"
#include "platform/SimulatedBackend.h"
#include "presentation/ZantrelView.h"
#include "shell/MainFrame.h"
#include "shell/ZantrelApp.h"
#include "shell/ZantrelDoc.h"
#include "support/ViewControls.h"

#include "ShellTestApp.h"

namespace {

QAction* MenuItem(const QMenuBar* bar, const QString& menuText, const QString& itemText)
{
    for (const QAction* menu : bar->actions())
        if (menu->text() == menuText)
            for (QAction* item : menu->menu()->actions())
                if (item->text() == itemText) return item;
    return nullptr;
}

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
                           "  &Export Trace...", "  E&xit", "&View", "  &Toolbar", "  &Status Bar",
                           "  T&race Statistics", "  &Measurement Functions", "  &All Units",
                           "&Help", "  &About Zantrel..."}));
    EXPECT_TRUE(TestApp().View()->Followed().IsConnected());
}

TEST(MainFrame, UnitNamedAtStartIsConnectedWithoutAsking)
{
    // Two units are attached and the program was started for the second one: no selection
    // dialog was needed (its boxes would have been answered with the first).
    CZantrelView* view = TestApp().View();
    ASSERT_TRUE(view->Followed().IsConnected());
    EXPECT_EQ(Edit(*view, kIdEditSerial).text(), "SIM0002");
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
    EXPECT_TRUE(view->Followed().IsConnected());
}

TEST(MainFrame, TraceStatisticsWindowFollowsTheTraceAndOpensAgainAsItself)
{
    CMainFrame* frame = TestApp().MainFrame();
    CZantrelView* view = TestApp().View();
    QAction* item =
        MenuItem(frame->menuBar(), QStringLiteral("&View"), QStringLiteral("T&race Statistics"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    CDialogTraceStatistics* statistics = frame->TraceStatistics();
    ASSERT_NE(statistics, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(statistics));
    EXPECT_EQ(statistics->windowTitle(), "Trace Statistics");
    EXPECT_EQ(statistics->parent(), frame);
    EXPECT_FALSE(statistics->isModal());
    const auto samples = [statistics](CDialogTraceStatistics::Column column) {
        return statistics->FieldText(StatisticsRow::Samples, column);
    };
    EXPECT_EQ(samples(CDialogTraceStatistics::kWholeTrace), "\u2013");

    // Each tick of a running trace shows at once; so does its end.
    Edit(*view, kIdEditPeriod).setText(QStringLiteral("2"));
    view->OnTracePlay();
    for (const char* count : {"1", "2", "3"}) {
        view->OnTimer(kIdTraceTimer);
        EXPECT_EQ(samples(CDialogTraceStatistics::kWholeTrace), count);
        EXPECT_EQ(samples(CDialogTraceStatistics::kShownWindow), count);
    }
    EXPECT_FALSE(view->IsTraceTimerActive());
    EXPECT_NE(statistics->FieldText(StatisticsRow::Mean, CDialogTraceStatistics::kWholeTrace),
              "\u2013");

    QTest::keyClick(statistics, Qt::Key_Escape);
    EXPECT_FALSE(statistics->isVisible());
    item->trigger();
    EXPECT_EQ(frame->TraceStatistics(), statistics);
    EXPECT_TRUE(statistics->isVisible());
    EXPECT_EQ(samples(CDialogTraceStatistics::kWholeTrace), "3");
}

TEST(MainFrame, AllUnitsWindowShowsTheBenchAndOpensAgainAsItself)
{
    CMainFrame* frame = TestApp().MainFrame();
    QAction* item = MenuItem(frame->menuBar(), QStringLiteral("&View"), QStringLiteral("&All Units"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    CAllUnitsWindow* allUnits = frame->AllUnits();
    ASSERT_NE(allUnits, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(allUnits));
    EXPECT_EQ(allUnits->windowTitle(), "All Units");
    EXPECT_EQ(allUnits->parent(), frame);
    EXPECT_FALSE(allUnits->isModal());
    // The program was started for SIM0002: its bench holds that unit alone, the one the main
    // window follows.
    ASSERT_EQ(allUnits->Rows().size(), 1u);
    EXPECT_EQ(allUnits->Rows()[0].texts.serial, "SIM0002");
    EXPECT_TRUE(allUnits->Rows()[0].followed);

    QTest::keyClick(allUnits, Qt::Key_Escape);
    EXPECT_FALSE(allUnits->isVisible());
    item->trigger();
    EXPECT_EQ(frame->AllUnits(), allUnits);
    EXPECT_TRUE(allUnits->isVisible());
    allUnits->close();
}
