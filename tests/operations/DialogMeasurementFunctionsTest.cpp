// The Measurement Functions window on the unit a window follows: offsets and tables put in
// force and refused whole, the relative reading, hold and limits as readings come, and the
// functions remembered for the unit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "controls/MessageBoxes.h"
#include "operations/DialogMeasurementFunctions.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {

class MeasurementFunctionsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_previous = SetMessageHandler([this](const MessageRequest& request) {
            m_messages.push_back(request.text);
            return MessageAnswer::Ok;
        });
        // Each case starts from the defaults, whatever an earlier one left remembered.
        StoreRememberedFunctions("SIM0001", {});
        ASSERT_TRUE(m_fixture.Start());
        m_fixture.Followed().Start();
        m_memory = std::make_unique<MeasurementFunctionsMemory>(m_fixture.Followed());
        m_dialog = std::make_unique<CDialogMeasurementFunctions>(m_fixture.Followed(), *m_memory);
        m_dialog->show();
    }
    void TearDown() override
    {
        m_dialog.reset();
        m_memory.reset();
        SetMessageHandler(m_previous);
    }

    QString WriteFile(const char* name, const char* text)
    {
        const QString path = m_folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // The power of the next reading the unit sends at `dbm`, as every front end sees it.
    double PowerAt(double dbm)
    {
        m_fixture.Unit()->SetPower(dbm);
        ProcessEvents(200ms);  // readings at the old power pass
        const std::uint64_t seen = m_fixture.Session().LatestReading()->sequence;
        EXPECT_TRUE(WaitFor([&] { return m_fixture.Session().LatestReading()->sequence > seen; }, 2s));
        m_dialog->Refresh();
        return m_fixture.Session().LatestReading()->powerDbm;
    }

    QTemporaryDir m_folder;
    SessionFixture m_fixture{{SteadyUnit(12.3, 20.0)}};
    std::unique_ptr<MeasurementFunctionsMemory> m_memory;
    std::unique_ptr<CDialogMeasurementFunctions> m_dialog;
    std::vector<QString> m_messages;
    MessageHandler m_previous;
};

}  // namespace

TEST_F(MeasurementFunctionsWindow, OffsetAndTableAreInForceAndABadTableIsRefusedWhole)
{
    CDialogMeasurementFunctions& dialog = *m_dialog;
    EXPECT_EQ(dialog.windowTitle(), "Measurement Functions");
    EXPECT_FALSE(dialog.isModal());
    dialog.m_editOffset->setValue(10.0);
    dialog.m_chkOffset->setChecked(true);
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 22.3);

    // 2 dB at the unit's 910 MHz, halfway between 900 and 920 MHz.
    ASSERT_TRUE(dialog.LoadTableFile(
        WriteFile("coupler.csv", "frequency_mhz,offset_db\n900,1\n920,3\n2000,3\n")));
    EXPECT_EQ(dialog.m_lblTable->text(), "coupler.csv (3 points)");
    EXPECT_EQ(dialog.m_lblTableOffset->text(), "Offset at 910 MHz: 2.00 dB");
    EXPECT_TRUE(dialog.m_chkTable->isChecked());
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 24.3);

    EXPECT_FALSE(dialog.LoadTableFile(
        WriteFile("bad.csv", "frequency_mhz,offset_db\n800,1\n900,2\n850,3\n")));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0],
              "The offset table bad.csv is not taken: line 4: frequencies must increase.");
    EXPECT_EQ(dialog.m_lblTable->text(), "coupler.csv (3 points)");
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 24.3);

    dialog.m_chkOffset->setChecked(false);
    dialog.m_chkTable->setChecked(false);
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 12.3);
}

TEST_F(MeasurementFunctionsWindow, RelativeHoldAndLimitsFollowTheReadings)
{
    CDialogMeasurementFunctions& dialog = *m_dialog;
    PowerAt(12.3);
    dialog.m_btnSetReference->click();
    EXPECT_TRUE(dialog.m_chkRelative->isChecked());
    EXPECT_DOUBLE_EQ(dialog.m_editReference->value(), 12.3);
    dialog.Refresh();
    EXPECT_EQ(dialog.m_lblRelative->text(), "0.00 dB");
    PowerAt(15.3);
    EXPECT_EQ(dialog.m_lblRelative->text(), "3.00 dB");

    PowerAt(10.0);
    dialog.m_btnResetHold->click();
    PowerAt(10.0);
    PowerAt(14.0);
    EXPECT_EQ(dialog.m_lblMinimum->text(), "10.00 dBm");
    EXPECT_EQ(dialog.m_lblMaximum->text(), "14.00 dBm");

    // An upper limit below the lower one is refused, and nothing changes.
    dialog.m_editLower->setValue(60.0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "The upper limit lies below the lower limit.");
    EXPECT_DOUBLE_EQ(dialog.m_editLower->value(), -50.0);

    dialog.m_editUpper->setValue(13.0);
    dialog.m_editLower->setValue(11.0);
    PowerAt(12.0);
    dialog.m_chkLimits->setChecked(true);
    PowerAt(12.0);
    EXPECT_EQ(dialog.m_lblVerdict->text(), "PASS");
    EXPECT_EQ(dialog.m_lblFailures->text(), "Failures: 0");
    PowerAt(14.0);
    EXPECT_EQ(dialog.m_lblVerdict->text(), "FAIL");
    EXPECT_TRUE(dialog.m_lblVerdict->styleSheet().contains("#D00000"));
    EXPECT_NE(dialog.m_lblFailures->text(), "Failures: 0");
    dialog.m_btnClearFailures->click();
    EXPECT_EQ(dialog.m_lblFailures->text(), "Failures: 0");

    // For people: a table, relative on and a failure.
    dialog.LoadTableFile(WriteFile("coupler.csv", "frequency_mhz,offset_db\n900,0\n920,0\n"));
    PowerAt(14.0);
    QDir().mkpath(QStringLiteral(ZANTREL_TEST_OUTPUT_DIR));
    dialog.grab().save(QStringLiteral(ZANTREL_TEST_OUTPUT_DIR "/measurement-functions.png"));
}

TEST_F(MeasurementFunctionsWindow, FunctionsAreRememberedForTheUnit)
{
    CDialogMeasurementFunctions& dialog = *m_dialog;
    dialog.m_editOffset->setValue(-3.5);
    dialog.m_chkOffset->setChecked(true);
    dialog.m_spinAverage->setValue(4);
    dialog.m_editUpper->setValue(30.0);
    m_dialog.reset();
    m_memory.reset();
    m_fixture.Session().SetCorrection({});

    // A window that follows the unit again finds them, and puts them in force.
    FollowedUnit again(m_fixture.Bench());
    MeasurementFunctionsMemory memory(again);
    again.Follow(&m_fixture.Session());
    EXPECT_TRUE(memory.Current().correction.offsetOn);
    EXPECT_DOUBLE_EQ(memory.Current().correction.offsetDb, -3.5);
    EXPECT_EQ(memory.Current().correction.averageCount, 4);
    EXPECT_DOUBLE_EQ(memory.Current().functions.upperLimitDbm, 30.0);
    EXPECT_EQ(m_fixture.Session().Correction(), memory.Current().correction);
}
