// The view's commands through to the session and back: the entries the view hands over,
// what it does with the outcome, the boxes it shows for notices, the busy notice during a
// setup, and the save options dialog of a logging run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "operations/DialogSaveTable.h"
#include "presentation/ZantrelView.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;

namespace {

constexpr char kLowFrequencyQuestion[] =
    "Has this unit been calibrated for low frequency from 150 to 700 MHz?";

// Every reading of this clock is 100 ms later than the one before.
std::function<std::chrono::steady_clock::time_point()> FastClock()
{
    // The time is kept inside the lambda, starting at the clock's epoch, and a copy of the
    // function counts on by itself. Ten readings make a second, so a wait measured with this clock
    // ends after a number of readings instead of real time.
    return [now = std::chrono::steady_clock::time_point{}]() mutable { return now += 100ms; };
}

class ViewCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fixture.Start();
        // Must come before the next line, which uses the session through a pointer. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(Session().IsConnected());
        Session().Session()->SetSetupClock(FastClock());
        // Drops whatever was told while connecting, so the tests can count messages from zero.
        m_fixture.m_messages.clear();
    }

    CZantrelView& View() { return m_fixture.View(); }
    // This is the followed unit; the session that takes the clock is one step further, behind its
    // own Session().
    FollowedUnit& Session() { return m_fixture.Followed(); }

    void Enter(const char* frequency, const char* cableLoss, bool showDbm, bool showWatt)
    {
        // Only fills the controls. The values are taken up when a test calls OnSetupUnit.
        Edit(View(), kIdEditFrequency).setText(QString::fromLatin1(frequency));
        Edit(View(), kIdEditCableLoss).setText(QString::fromLatin1(cableLoss));
        Check(View(), kIdShowDbm).SetCheck(showDbm ? 1 : 0);
        Check(View(), kIdShowWatt).SetCheck(showWatt ? 1 : 0);
    }

    ViewFixture m_fixture;
};

}  // namespace

TEST_F(ViewCommands, SetupTakesTheBoxesAndShowsABusyNoticeUntilTheUnitAnswers)
{
    // Both numbers are finer than what is kept: the frequency ends up as 915 and the loss as 2.6.
    Enter("915.7", "2.56", true, true);
    View().OnSetupUnit();
    // OnSetupUnit returns while the setup is still going on, which leaves time to look at the
    // notice before the outcome comes.
    ASSERT_TRUE(Session().IsSetupRunning());
    // Application-modal while the unit is asked: the window takes no input meanwhile.
    QWidget* notice = QApplication::activeModalWidget();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->objectName(), "busyIndicator");
    EXPECT_EQ(notice->window()->windowModality(), Qt::ApplicationModal);

    // The first message marks the end of the setup. The 10 seconds are a limit, not a delay.
    ASSERT_TRUE(m_fixture.WaitFor([&] { return !m_fixture.m_messages.empty(); }, 10s));
    // The notice has to be gone once the outcome is told, or the window would stay blocked.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m_fixture.m_messages[0].text, "This unit has been set successfully!");
    EXPECT_EQ(m_fixture.m_messages[0].owner, &View());
    // 2.56 is rounded to one decimal; cutting it off would have given 2.5.
    EXPECT_DOUBLE_EQ(Session().State().properties.cableLossDb, 2.6);
    EXPECT_TRUE(Session().State().properties.showWatt);
    // The boxes show what the unit holds now.
    EXPECT_EQ(Edit(View(), kIdEditFrequency).text(), "915");
    EXPECT_EQ(Edit(View(), kIdEditCableLoss).text(), "2.6");
}

TEST_F(ViewCommands, RefusedFrequencyPutsTheConnectedOneBackAfterTheQuestion)
{
    // The answer has to be waiting before the command, because the question is put during the
    // call.
    m_fixture.m_answers.push_back(MessageAnswer::No);
    // 699 lies just under the 700 MHz up to which the question asks, and the answer No turns it
    // into a refusal.
    Enter("699", "2.5", true, false);
    View().OnSetupUnit();
    ASSERT_EQ(m_fixture.m_messages.size(), 2u);
    EXPECT_EQ(m_fixture.m_messages[0].text, kLowFrequencyQuestion);
    EXPECT_EQ(m_fixture.m_messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(m_fixture.m_messages[1].text, "Frequency (699 MHz) is out of range!");
    // 910 is the frequency the unit was connected with, so the refused entry does not stay in the
    // box.
    EXPECT_EQ(Edit(View(), kIdEditFrequency).text(), "910");
    EXPECT_FALSE(Session().IsSetupRunning());
}

TEST_F(ViewCommands, RefusedCableLossPutsTheStoredValuesBack)
{
    Enter("915", "30", true, false);
    View().OnSetupUnit();
    ASSERT_EQ(m_fixture.m_messages.size(), 1u);
    EXPECT_EQ(m_fixture.m_messages[0].text, "Cable loss (30.0 dB) is out of range!");
    EXPECT_EQ(m_fixture.m_messages[0].caption, "Corvane Pelomar II");
    EXPECT_EQ(Edit(View(), kIdEditCableLoss).text(), "2.5");
    // The frequency of 915 was not the reason for the refusal, yet it goes back as well: a refused
    // setup takes over none of the entries.
    EXPECT_EQ(Edit(View(), kIdEditFrequency).text(), "910");
    EXPECT_FALSE(Session().IsSetupRunning());
}

TEST_F(ViewCommands, FailedSetupShowsTheUnitDisconnected)
{
    // The unit stays connected but takes no new values, so the setup cannot succeed and has to
    // give up by itself.
    m_fixture.Unit()->SetIgnoreWrites(true);
    Enter("915", "2.5", true, false);
    View().OnSetupUnit();
    ASSERT_TRUE(m_fixture.WaitFor([&] { return !m_fixture.m_messages.empty(); }, 10s));
    EXPECT_EQ(m_fixture.m_messages[0].text,
              "The unit can not be set properly! Please reconnect the unit.");
    // A failed setup gives up the connection too, and the boxes fall back to placeholders instead
    // of showing values that may not be the unit's.
    EXPECT_FALSE(Session().IsConnected());
    EXPECT_EQ(Edit(View(), kIdEditSerial).text(), "XXXXXX");
    EXPECT_EQ(Edit(View(), kIdEditFrequency).text(), "XXXX");
}

TEST_F(ViewCommands, TypedPathWithoutBrowsingStartsNoRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString typed = dir.filePath(QStringLiteral("typed.txt"));
    bool shown = false;
    // Has to be set up before the command: the dialog is modal and runs its own event loop inside
    // OnSaveMeasurementData, and the timer fires in that loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDialogSaveTable*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // An assertion that fails in the lambda leaves only the lambda, so this flag tells the
        // test that the dialog was really found.
        shown = true;
        EXPECT_EQ(dialog->parentWidget(), &View());
        // Sets the text as typing would, without going through the browse button. OK alone then
        // starts no run and creates no file.
        dialog->m_editFile->setText(typed);
        dialog->m_btnOk->click();
    });
    View().OnSaveMeasurementData();

    EXPECT_TRUE(shown);
    EXPECT_TRUE(m_fixture.m_messages.empty());
    EXPECT_EQ(Session().ActiveLoggingRuns(), 0u);
    EXPECT_FALSE(QFile::exists(typed));
}

TEST_F(ViewCommands, SaveRateOutsideItsBoundsOrNoUnitAsksForNothing)
{
    struct Case {
        const char* rate;
        const char* message;  // null: accepted, the options dialog comes up
    };
    // Both bounds are accepted themselves, 1 and 3600 seconds, with refused values close by at
    // 0.999 and 3600.5. Text that is no number counts as too short.
    const Case cases[] = {
        {"0.999", "Time period to save data is too short!"},
        {"-5", "Time period to save data is too short!"},
        {"fast", "Time period to save data is too short!"},
        {"3600.5", "Time period to save data is too long!"},
        {"3601", "Time period to save data is too long!"},
        {"1", nullptr},
        {"3600", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        m_fixture.m_messages.clear();
        bool asked = false;
        // The dialog, when it comes up, is cancelled.
        QTimer::singleShot(0, [&asked] {
            if (auto* dialog = qobject_cast<CDialogSaveTable*>(QApplication::activeModalWidget())) {
                asked = true;
                dialog->reject();
            }
        });
        Edit(View(), kIdEditSaveRate).setText(QString::fromLatin1(c.rate));
        View().OnSaveMeasurementData();
        if (c.message) {
            ASSERT_EQ(m_fixture.m_messages.size(), 1u);
            EXPECT_EQ(m_fixture.m_messages[0].text, c.message);
        } else {
            EXPECT_TRUE(m_fixture.m_messages.empty());
        }
        // The dialog comes up exactly when no message is expected: a refused rate is told before
        // anything is asked.
        EXPECT_EQ(asked, c.message == nullptr);
        // Zero for the accepted rates too, since a cancelled dialog starts no run.
        EXPECT_EQ(Session().ActiveLoggingRuns(), 0u);
    }

    // Without a unit, nothing is asked either.
    m_fixture.Unit()->Unplug();
    // The loss of the unit is noticed only after a while, and the command must not be given before
    // that.
    ASSERT_TRUE(m_fixture.WaitFor([&] { return !Session().IsConnected(); }, 3s));
    // Removes anything told about the unplugging, so that only the answer to the command is
    // counted.
    m_fixture.m_messages.clear();
    // A valid rate, so that the missing unit is the only reason left to refuse.
    Edit(View(), kIdEditSaveRate).setText(QStringLiteral("1"));
    View().OnSaveMeasurementData();
    ASSERT_EQ(m_fixture.m_messages.size(), 1u);
    EXPECT_EQ(m_fixture.m_messages[0].text, "No Corvane Connected!");
}

TEST_F(ViewCommands, NoticesBecomeBoxesOwnedByTheViewUnlessTheyStandAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Below the 1 second bound, so the first message comes from the view's own check of the rate.
    Edit(View(), kIdEditSaveRate).setText(QStringLiteral("0.5"));
    View().OnSaveMeasurementData();
    // A folder cannot be a log file; its message box stands on its own.
    LogOptions folder;
    folder.m_strFilePath = dir.path();
    // Started on the session directly, past the options dialog, so the failure reaches the view as
    // a notice.
    Session().StartLogging(folder);
    ASSERT_EQ(m_fixture.m_messages.size(), 2u);
    EXPECT_EQ(m_fixture.m_messages[0].text, "Time period to save data is too short!");
    EXPECT_EQ(m_fixture.m_messages[0].owner, &View());
    EXPECT_EQ(m_fixture.m_messages[0].caption, "Corvane Pelomar II");
    EXPECT_EQ(m_fixture.m_messages[1].text, "Error opening file " + dir.path() + ".");
    EXPECT_EQ(m_fixture.m_messages[1].caption, "File open error");
    // No owner, unlike the message before it, and with its own caption in place of the program's
    // name.
    EXPECT_EQ(m_fixture.m_messages[1].owner, nullptr);
}
