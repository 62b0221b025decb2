// The program as it starts: application object, main frame, document and view together.
#include <gtest/gtest.h>

#include <QAction>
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

namespace {
CZantrelApp* g_app = nullptr;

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
    CMainFrame* frame = g_app->MainFrame();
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
    EXPECT_TRUE(g_app->View()->Session().m_bConnected);
}

TEST(MainFrame, ViewMenuHidesAndShowsTheBars)
{
    CMainFrame* frame = g_app->MainFrame();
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
    CZantrelView* view = g_app->View();
    const int children = static_cast<int>(view->findChildren<QObject*>().size());
    QTest::keyClick(g_app->MainFrame(), Qt::Key_N, Qt::ControlModifier);
    g_app->OnFileNew();
    EXPECT_EQ(view->findChildren<QObject*>().size(), children);
    EXPECT_EQ(g_app->Document()->GetTitle(), "QTS");
    EXPECT_EQ(g_app->MainFrame()->windowTitle(), "QTS - Corvane Pelomar II");
    EXPECT_TRUE(view->Session().m_bConnected);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists the cases: no program, no unit.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--gtest_list_tests")) return RUN_ALL_TESTS();

    zantrel::SetDeviceBackends({std::make_shared<zantrel::SimulatedBackend>(
        std::vector<zantrel::SimulatedUnitConfig>{{}})});
    SetMessageHandler([](const MessageRequest&) { return MessageAnswer::Ok; });
    CZantrelApp app(argc, argv);
    g_app = &app;
    if (!app.InitInstance()) return 1;
    const int result = RUN_ALL_TESTS();
    g_app = nullptr;
    return result;
}
