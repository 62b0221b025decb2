/*
 * Drives the launcher dialog through its own buttons and context menu action and checks installer
 * starts, reported messages, layout, colours, dialog results and the about box. The fixture's
 * tests work in a temporary folder and swap the message handler, so that a failed start lands in a
 * vector they can inspect. The dialog tests outside the fixture use a path under /nowhere and
 * never press the install button.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <vector>

#include "autorun/AboutDlg.h"
#include "autorun/AutorunDlg.h"
#include "autorun/AutorunMessages.h"
#include "autorun/DialogUnits.h"

namespace {

constexpr int kStartWaitMs = 5000;

// A temporary folder laid out like the installation medium: the launcher at its root and a
// stand-in installer in "Corvane 2 Setup" that appends a line to starts.log when it runs.
class MediumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The handler captures this, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        m_previousHandler = SetAutorunMessageHandler(
            [this](const AutorunMessage& message) { m_messages.push_back(message); });
    }

    void TearDown() override { SetAutorunMessageHandler(m_previousHandler); }

    void WriteInstaller()
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Corvane 2 Setup")));
        QFile script(m_dir.filePath(QStringLiteral("Corvane 2 Setup/setup.exe")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The log's path is built from $0, the script's own path, which puts starts.log at the
        // root of the temporary folder whatever the working directory is. Each run adds one
        // newline, and WaitForStarts counts those.
        script.write("#!/bin/sh\necho started >> \"$(dirname \"$0\")/../starts.log\"\n");
        script.close();
        // Without execute permission the script could not be started as a program.
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // No launcher file is created; the path alone decides where the dialog looks for the
    // installer.
    QString LauncherPath(const QString& name = QStringLiteral("Autorun")) const
    {
        return m_dir.filePath(name);
    }

    // Waits until the stand-in installer has recorded count starts, at most kStartWaitMs.
    int WaitForStarts(int count) const
    {
        const QDeadlineTimer deadline(kStartWaitMs);
        int starts = 0;
        // The installer is a separate process, so the log is reopened on each round, and a log
        // that does not exist yet counts as zero starts. The result may be larger than count,
        // which lets a caller that tests for equality notice surplus starts logged by then.
        do {
            QFile log(m_dir.filePath(QStringLiteral("starts.log")));
            starts = log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
            if (starts >= count) {
                break;
            }
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return starts;
    }

    QTemporaryDir m_dir;
    std::vector<AutorunMessage> m_messages;
    AutorunMessageHandler m_previousHandler;
};

QPushButton* Button(const CAutorunDlg& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

TEST_F(MediumFixture, EachPressStartsTheInstallerBesideTheLauncher)
{
    WriteInstaller();
    CAutorunDlg dialog(LauncherPath());
    dialog.show();
    Button(dialog, "IDC_INSTALL")->click();
    Button(dialog, "IDC_INSTALL")->click();

    EXPECT_EQ(WaitForStarts(2), 2);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(dialog.isVisible());
}

// WriteInstaller() is not called, so there is nothing to start. The message is expected straight
// after click(), without waiting, because the failure is reported before the click returns.
TEST_F(MediumFixture, MissingInstallerIsReportedAndTheDialogStaysOpen)
{
    CAutorunDlg dialog(LauncherPath());
    dialog.show();
    Button(dialog, "IDC_INSTALL")->click();

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, QStringLiteral("Setup Program Could Not Be Loaded."));
    EXPECT_EQ(m_messages[0].owner, &dialog);
    EXPECT_TRUE(dialog.isVisible());
}

// The installer is in place, but its path comes from replacing the name Autorun.HLP. A launcher
// called Launcher yields Launcher.HLP, which is no installer, so the start fails just as if the
// installer were missing.
TEST_F(MediumFixture, RenamedLauncherFindsNoInstaller)
{
    WriteInstaller();
    CAutorunDlg dialog(LauncherPath(QStringLiteral("Launcher")));
    dialog.show();
    Button(dialog, "IDC_INSTALL")->click();

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, QStringLiteral("Setup Program Could Not Be Loaded."));
    EXPECT_TRUE(dialog.isVisible());
}

// Horizontal units are quarters of the base width and vertical ones eighths of the base height,
// with fractions dropped: 163 * 6 / 4 = 244.5 gives 244, and 134 * 13 / 8 = 217.75 gives 217.
// Width and height are scaled on their own, not as the difference of scaled edges: 149 gives 223,
// although the edges 10 and 234 lie 224 apart.
TEST(DialogUnits, ScaleWithTheFontsBaseUnits)
{
    const CDialogUnits units(6, 13);
    EXPECT_EQ(units.MapDialogRect({0, 0, 163, 134}), QRect(0, 0, 244, 217));
    EXPECT_EQ(units.MapDialogRect({7, 7, 149, 32}), QRect(10, 11, 223, 52));
}

TEST(AutorunDlg, LaidOutInDialogUnitsOfItsFont)
{
    CAutorunDlg dialog(QStringLiteral("/nowhere/Autorun"));
    const CDialogUnits units(dialog.font());
    // With collapsed base units the dialog and the expectation could agree on a layout of almost
    // no size.
    ASSERT_GT(units.BaseX(), 1);
    ASSERT_GT(units.BaseY(), 1);
    EXPECT_EQ(dialog.size(), units.MapDialogRect({0, 0, 163, 134}).size());

    struct Control {
        const char* name;
        DialogItemRect place;
        const char* text;
    };
    // Places are x, y, width and height in dialog units; mapping them with the dialog's own font
    // keeps the check independent of the fonts installed.
    const Control controls[] = {
        {"IDC_INSTALL", {7, 7, 149, 32}, "Install PC Software"},
        {"IDOK", {88, 41, 50, 16}, "OK"},
        {"IDCANCEL", {18, 41, 50, 16}, "Cancel"},
    };
    for (const Control& control : controls) {
        const QPushButton* button = Button(dialog, control.name);
        ASSERT_NE(button, nullptr) << control.name;
        EXPECT_EQ(button->geometry(), units.MapDialogRect(control.place)) << control.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(control.text)) << control.name;
    }
    EXPECT_EQ(Button(dialog, "IDC_INSTALL")->font().pointSize(), 12);
    EXPECT_EQ(Button(dialog, "IDC_INSTALL")->font().family(), QStringLiteral("Time New Roman"));
}

// grab() renders the dialog without showing it. The second probe lies at (120, 193) and only has
// to differ from the background, so it does not depend on the picture's exact shade.
TEST(AutorunDlg, PaintsItsBackgroundGreenAndThePictureOverIt)
{
    CAutorunDlg dialog(QStringLiteral("/nowhere/Autorun"));
    const QImage image = dialog.grab().toImage();
    // Left of the picture, below the buttons.
    EXPECT_EQ(image.pixelColor(5, image.height() - 5), QColor(100, 200, 100));
    // The meter's dark body in the middle of the picture at (20, 98).
    EXPECT_NE(image.pixelColor(20 + 100, 98 + 95), QColor(100, 200, 100));
}

TEST(AutorunDlg, OkAndCancelCloseTheDialog)
{
    const std::pair<const char*, int> closers[] = {{"IDOK", QDialog::Accepted},
                                                   {"IDCANCEL", QDialog::Rejected}};
    for (const auto& [name, result] : closers) {
        // Each round needs a new dialog, because the button closes the one it belongs to.
        CAutorunDlg dialog(QStringLiteral("/nowhere/Autorun"));
        dialog.show();
        Button(dialog, name)->click();
        EXPECT_FALSE(dialog.isVisible()) << name;
        EXPECT_EQ(dialog.result(), result) << name;
    }
}

TEST(AutorunDlg, AboutItemOfTheContextMenuOpensTheAboutBox)
{
    CAutorunDlg dialog(QStringLiteral("/nowhere/Autorun"));
    dialog.show();
    // The action is triggered directly below, without opening the menu, so the policy and the
    // action's place in actions() are checked to show that a right click would offer it.
    ASSERT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* about = dialog.findChild<QAction*>(QStringLiteral("IDM_ABOUTBOX"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("&About Autorun..."));
    ASSERT_TRUE(dialog.actions().contains(about));

    // The about box runs modally: look at it and close it from within its own event loop.
    QString caption;
    QString version;
    QTimer closer;
    // Runs inside the about box's event loop. A tick that comes before the box is the active modal
    // widget does nothing and leaves the work to the next one.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        caption = box->windowTitle();
        version = box->findChild<QLabel*>(QStringLiteral("IDC_VERSION"))->text();
        box->findChild<QPushButton*>(QStringLiteral("IDOK"))->click();
    });
    // Has to start before trigger(), which blocks until the box is closed. The texts are copied
    // out while the box still exists and compared afterwards.
    closer.start(10);
    about->trigger();

    EXPECT_EQ(caption, QStringLiteral("About Autorun"));
    EXPECT_EQ(version, QStringLiteral("Autorun for Corvane II Version 1.0"));
}

}  // namespace
