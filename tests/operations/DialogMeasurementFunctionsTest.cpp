// The Measurement Functions window onto the channel of the unit a window follows: offsets and
// tables put in force and refused whole, the relative reading, hold and limits as readings
// come, changes from other front ends shown as they come without disturbing what is typed,
// and the functions remembered for the unit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "controls/MessageBoxes.h"
#include "operations/DialogMeasurementFunctions.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {

// The last but one test opens QSettings under these same two names, so what it writes there is
// what the store reads.
constexpr char kOrganisation[] = "Zantrel Tests";
constexpr char kApplication[] = "Measurement Functions";

std::unique_ptr<FunctionsStore> UserStore()
{
    // Each call makes a new store over the same persistent settings. A value therefore outlives
    // the store that wrote it, which the remembering tests depend on.
    return FunctionsStore::ForUser(QString::fromLatin1(kOrganisation),
                                   QString::fromLatin1(kApplication));
}

// Runs the window against a simulated unit that sends a steady 12.3 dBm, on a bench with its own
// store. Message boxes are replaced by a handler that collects their texts, so a refusal can be
// checked and no box waits for a click.
class MeasurementFunctionsWindow : public ::testing::Test {
protected:
    explicit MeasurementFunctionsWindow(double readingsPerSecond = 10.0)
        : m_fixture({SteadyUnit(12.3, readingsPerSecond)})
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_previous = SetMessageHandler([this](const MessageRequest& request) {
            m_messages.push_back(request.text);
            return MessageAnswer::Ok;
        });
        // Each case starts from the defaults, whatever an earlier one left remembered.
        UserStore()->Store("SIM0001", {});
        // The store is set before the bench starts, so the remembered functions are there when the
        // unit appears.
        Meter().SetStore(UserStore());
        ASSERT_TRUE(m_fixture.Start());
        StartFollowing(m_fixture.Followed());
        m_dialog = std::make_unique<CDialogMeasurementFunctions>(m_fixture.Followed());
        m_dialog->show();
    }
    void TearDown() override
    {
        // The window goes first, while the session it follows still exists. The handler is put
        // back afterwards because the installed one refers to this test object.
        m_dialog.reset();
        SetMessageHandler(m_previous);
    }

    MeterOperations& Meter() { return m_fixture.Bench().Operations(); }
    template <typename Widget>
    Widget* Find(const char* name)
    {
        auto* widget = m_dialog->findChild<Widget*>(QString::fromLatin1(name));
        // The name is reported here, since the callers use the pointer without a check of their
        // own.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }

    QString WriteFile(const char* name, const char* text)
    {
        // The file is closed when the QFile goes out of scope, so its text is on disk before the
        // caller loads it. The folder is removed with the test.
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
        // Waiting for a higher sequence number makes sure that a reading arrives after the old
        // ones have passed, even if its value is the same as before.
        const std::uint64_t seen = m_fixture.Session().LatestReading()->sequence;
        EXPECT_TRUE(WaitFor([&] { return m_fixture.Session().LatestReading()->sequence > seen; }, 2s));
        // Refreshing by hand brings the labels up to date without waiting for the window's own
        // timer.
        m_dialog->Refresh();
        return m_fixture.Session().LatestReading()->powerDbm;
    }

    QTemporaryDir m_folder;
    SessionFixture m_fixture;
    // Declared after m_fixture and therefore destroyed before it, in keeping with the order in
    // TearDown.
    std::unique_ptr<CDialogMeasurementFunctions> m_dialog;
    std::vector<QString> m_messages;
    MessageHandler m_previous;
};

// The unit as fast as it streams.
class MeasurementFunctionsWindowWhileStreaming : public MeasurementFunctionsWindow {
protected:
    MeasurementFunctionsWindowWhileStreaming() : MeasurementFunctionsWindow(213.0) {}
};

}  // namespace

TEST_F(MeasurementFunctionsWindow, OffsetAndTableAreInForceAndABadTableIsRefusedWhole)
{
    CDialogMeasurementFunctions& dialog = *m_dialog;
    EXPECT_EQ(dialog.windowTitle(), "Measurement Functions - SIM0001 (channel 1)");
    EXPECT_FALSE(dialog.isModal());
    Find<QDoubleSpinBox>("offset")->setValue(10.0);
    Find<QCheckBox>("offsetOn")->setChecked(true);
    // The reading itself carries the offset, 12.3 + 10, so other front ends see the corrected
    // power too.
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 22.3);

    // 2 dB at the unit's 910 MHz, halfway between 900 and 920 MHz.
    ASSERT_TRUE(dialog.LoadTableFile(
        WriteFile("coupler.csv", "frequency_mhz,offset_db\n900,1\n920,3\n2000,3\n")));
    EXPECT_EQ(Text("table"), "coupler.csv (3 points)");
    EXPECT_EQ(Text("tableOffset"), "Offset at 910 MHz: 2.00 dB");
    // Loading a table switches it on; nobody ticked the box.
    EXPECT_TRUE(Find<QCheckBox>("tableOn")->isChecked());
    // Offset and table add up: 12.3 + 10 + 2.
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 24.3);

    EXPECT_FALSE(dialog.LoadTableFile(
        WriteFile("bad.csv", "frequency_mhz,offset_db\n800,1\n900,2\n850,3\n")));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0],
              "The offset table bad.csv is not taken: line 4: frequencies must increase.");
    // The refused file replaces nothing: the earlier table keeps its name, its points and its
    // effect on the reading.
    EXPECT_EQ(Text("table"), "coupler.csv (3 points)");
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 24.3);

    Find<QCheckBox>("offsetOn")->setChecked(false);
    Find<QCheckBox>("tableOn")->setChecked(false);
    EXPECT_DOUBLE_EQ(PowerAt(12.3), 12.3);
}

TEST_F(MeasurementFunctionsWindow, RelativeHoldAndLimitsFollowTheReadings)
{
    // The reference button takes the latest reading, so a known one has to be there first.
    PowerAt(12.3);
    Find<QPushButton>("setReference")->click();
    EXPECT_TRUE(Find<QCheckBox>("relativeOn")->isChecked());
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>("reference")->value(), 12.3);
    m_dialog->Refresh();
    EXPECT_EQ(Text("relative"), "0.00 dB");
    PowerAt(15.3);
    // 15.3 dBm against the reference of 12.3.
    EXPECT_EQ(Text("relative"), "3.00 dB");

    PowerAt(10.0);
    // The reset comes once the power has settled at 10. The 12.3 and 15.3 seen before would
    // otherwise still stand as the maximum.
    Find<QPushButton>("resetHold")->click();
    PowerAt(10.0);
    PowerAt(14.0);
    EXPECT_EQ(Text("minimum"), "10.00 dBm");
    EXPECT_EQ(Text("maximum"), "14.00 dBm");

    // An upper limit below the lower one is refused, and nothing changes.
    Find<QDoubleSpinBox>("lower")->setValue(60.0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "The upper limit lies below the lower limit.");
    // The box returns to the limit in force, the default of -50, instead of keeping the refused
    // 60.
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>("lower")->value(), -50.0);

    Find<QDoubleSpinBox>("upper")->setValue(13.0);
    Find<QDoubleSpinBox>("lower")->setValue(11.0);
    // The power is brought between the limits before they are switched on, so no reading fails at
    // the start and the count can be expected to be 0.
    PowerAt(12.0);
    Find<QCheckBox>("limitsOn")->setChecked(true);
    PowerAt(12.0);
    EXPECT_EQ(Text("verdict"), "PASS");
    EXPECT_EQ(Text("failures"), "Failures: 0");
    PowerAt(14.0);
    EXPECT_EQ(Text("verdict"), "FAIL");
    EXPECT_TRUE(Find<QLabel>("verdict")->styleSheet().contains("#D00000"));
    // How many readings fail while PowerAt waits depends on timing, so the count is compared with
    // zero only.
    EXPECT_NE(Text("failures"), "Failures: 0");
    Find<QPushButton>("clearFailures")->click();
    // Checked right after the click: the unit still sends 14 dBm, and a further reading would
    // count as a failure again.
    EXPECT_EQ(Text("failures"), "Failures: 0");

    // The window's relative reading, hold and limits are the channel's calculation block.
    const BlockFunctions block = Meter().Functions(1);
    EXPECT_TRUE(block.settings.relativeOn && block.settings.limitsOn);
    EXPECT_DOUBLE_EQ(block.settings.upperLimitDbm, 13.0);

    // For people: a table, relative on and a failure.
    m_dialog->LoadTableFile(WriteFile("coupler.csv", "frequency_mhz,offset_db\n900,0\n920,0\n"));
    // Both table offsets are 0 dB, so the power stays at 14 and above the limit for the picture.
    PowerAt(14.0);
    // Saving does not create directories. The picture is not compared with anything, and a failed
    // save does not fail the test.
    QDir().mkpath(QStringLiteral(ZANTREL_TEST_OUTPUT_DIR));
    m_dialog->grab().save(QStringLiteral(ZANTREL_TEST_OUTPUT_DIR "/measurement-functions.png"));
}

TEST_F(MeasurementFunctionsWindow, ChangesFromOtherFrontEndsShowAsTheyCome)
{
    // A separate origin marks the changes as coming from someone other than this window.
    const Origin other = NewOrigin();
    PowerCorrection correction;
    correction.offsetOn = true;
    correction.offsetDb = 7.5;
    correction.averageCount = 8;
    ASSERT_EQ(Meter().SetCorrection(1, correction, other), MeterFailure::None);
    ReadingFunctionSettings functions;
    functions.limitsOn = true;
    functions.upperLimitDbm = 20.0;
    ASSERT_EQ(Meter().SetFunctions(1, functions, other), MeterFailure::None);
    // No refresh and no event loop run between the calls and these checks, so the boxes have to be
    // up to date when the setters return.
    EXPECT_TRUE(Find<QCheckBox>("offsetOn")->isChecked());
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>("offset")->value(), 7.5);
    EXPECT_EQ(Find<QSpinBox>("average")->value(), 8);
    EXPECT_TRUE(Find<QCheckBox>("limitsOn")->isChecked());
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>("upper")->value(), 20.0);
    // Taking over values from elsewhere raises no message, unlike a refused entry in the window.
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(MeasurementFunctionsWindow, FunctionsAreRememberedForTheUnit)
{
    Find<QDoubleSpinBox>("offset")->setValue(-3.5);
    Find<QCheckBox>("offsetOn")->setChecked(true);
    Find<QSpinBox>("average")->setValue(4);
    Find<QDoubleSpinBox>("upper")->setValue(30.0);
    // Window, then bench: the same order as in TearDown, which finds the pointer already empty
    // later.
    m_dialog.reset();
    m_fixture.DestroyBench();

    // The program started again: the unit's functions are in force before anything follows
    // it, from its first reading on.
    MeterBench bench;
    // As in SetUp, the store has to be set before the start. It is a new object, so the values can
    // come from nowhere but the saved settings.
    bench.Operations().SetStore(UserStore());
    bench.Start();
    // The channel is tested first because it is missing until the unit has been found, and it has
    // no reading until one arrives.
    ASSERT_TRUE(WaitFor([&] { return bench.Channel(1) && bench.Channel(1)->LatestReading(); }, 5s));
    EXPECT_DOUBLE_EQ(bench.Channel(1)->LatestReading()->powerDbm, 12.3 - 3.5);
    const PowerCorrection correction = bench.Operations().Correction(1);
    EXPECT_TRUE(correction.offsetOn);
    EXPECT_DOUBLE_EQ(correction.offsetDb, -3.5);
    EXPECT_EQ(correction.averageCount, 4);
    EXPECT_DOUBLE_EQ(bench.Operations().Functions(1).settings.upperLimitDbm, 30.0);
    bench.Close();
}

TEST(RememberedFunctions, WhatTheEarlierVersionStoredIsReadAndWhatCannotBeTakenIsNot)
{
    // As the window stored a unit's functions before they were the bench's.
    QSettings earlier(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    // The unit's name is percent-encoded since QSettings takes a slash as a group separator;
    // /dev/ttyUSB0 would otherwise become nested groups.
    earlier.beginGroup(QStringLiteral("MeasurementFunctions/%2Fdev%2FttyUSB0"));
    earlier.setValue(QStringLiteral("offsetOn"), true);
    earlier.setValue(QStringLiteral("offsetDb"), 14.2);
    earlier.setValue(QStringLiteral("tableOn"), true);
    // The table is one string of frequency:offset pairs separated by semicolons.
    earlier.setValue(QStringLiteral("table"), QStringLiteral("900:1;920:3"));
    earlier.setValue(QStringLiteral("tableName"), QStringLiteral("coupler.csv"));
    earlier.setValue(QStringLiteral("averageCount"), 16);
    earlier.setValue(QStringLiteral("relativeOn"), true);
    earlier.setValue(QStringLiteral("referenceDbm"), -20.0);
    earlier.setValue(QStringLiteral("upperLimitDbm"), 10.0);
    earlier.endGroup();
    earlier.beginGroup(QStringLiteral("MeasurementFunctions/EDITED"));
    // An average count of 5000 cannot be taken.
    earlier.setValue(QStringLiteral("averageCount"), 5000);
    earlier.endGroup();
    // Writes the values out before the store opens the settings through an object of its own.
    earlier.sync();

    const std::unique_ptr<FunctionsStore> store = UserStore();
    const RememberedFunctions stored = store->Load("/dev/ttyUSB0");
    EXPECT_TRUE(stored.correction.offsetOn);
    EXPECT_DOUBLE_EQ(stored.correction.offsetDb, 14.2);
    EXPECT_EQ(stored.correction.table, (OffsetTable{{900, 1}, {920, 3}}));
    EXPECT_TRUE(stored.correction.tableOn);
    EXPECT_EQ(stored.correction.tableName, "coupler.csv");
    EXPECT_EQ(stored.correction.averageCount, 16);
    EXPECT_TRUE(stored.functions.relativeOn);
    EXPECT_DOUBLE_EQ(stored.functions.referenceDbm, -20.0);
    EXPECT_DOUBLE_EQ(stored.functions.upperLimitDbm, 10.0);
    // The lower limit was not stored, so its default stands beside the values that were.
    EXPECT_DOUBLE_EQ(stored.functions.lowerLimitDbm, -50.0);
    // One value out of range drops the unit's whole entry: the result is the defaults throughout,
    // not a mixture.
    EXPECT_EQ(store->Load("EDITED"), RememberedFunctions{});
}

TEST_F(MeasurementFunctionsWindowWhileStreaming, ValueTypedDigitByDigitIsTakenWholeOnTab)
{
    struct Case {
        const char* box;
        const char* typed;
        double taken;
    };
    // Values with several digits, a sign or a decimal point, so that an entry taken too early
    // would differ from the finished one: 1 or 12 instead of 128.
    const Case cases[] = {{"offset", "12.75", 12.75},     {"average", "128", 128},
                          {"reference", "-31.5", -31.5}, {"upper", "42.25", 42.25},
                          {"lower", "-42.5", -42.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        auto* box = Find<QAbstractSpinBox>(c.box);
        // A widget gets the keyboard focus only in an active window, and activation takes time,
        // hence the wait below.
        m_dialog->activateWindow();
        box->setFocus();
        ASSERT_TRUE(WaitFor([&] { return box->hasFocus(); }, 2s));
        // The first key replaces the old value instead of being inserted into it.
        box->selectAll();
        // Slower than the window shows the readings: each digit waits for several refreshes.
        for (const char digit : std::string(c.typed)) {
            QTest::keyClick(box, digit);
            ProcessEvents(std::chrono::milliseconds(3 * CDialogMeasurementFunctions::kRefreshIntervalMs));
        }
        // Leaving the box finishes the entry, and that is when the value is put in force.
        QTest::keyClick(box, Qt::Key_Tab);
        ProcessEvents(300ms);
        // The average is a whole-number box and the others are decimal ones; looking it up under
        // the wrong type would find nothing.
        const double shown = c.box == std::string("average")
                                 ? Find<QSpinBox>(c.box)->value()
                                 : Find<QDoubleSpinBox>(c.box)->value();
        EXPECT_DOUBLE_EQ(shown, c.taken);
    }
    // The boxes could show the right numbers without having passed them on, so the channel is
    // asked as well.
    const PowerCorrection correction = Meter().Correction(1);
    EXPECT_DOUBLE_EQ(correction.offsetDb, 12.75);
    EXPECT_EQ(correction.averageCount, 128);
    const ReadingFunctionSettings functions = Meter().Functions(1).settings;
    EXPECT_DOUBLE_EQ(functions.referenceDbm, -31.5);
    EXPECT_DOUBLE_EQ(functions.upperLimitDbm, 42.25);
    EXPECT_DOUBLE_EQ(functions.lowerLimitDbm, -42.5);
    EXPECT_TRUE(m_messages.empty());
}
