// One meter, one truth: each change of a channel's state (offset, table, averaging, relative
// reference, limits, frequency, cable loss, math), made through one front end, read back
// through every other: the main window and its Measurement Functions and All Units windows
// (through what their widgets show), SCPI over a socket, /metrics and /api/units over HTTP,
// and the next row of a log. The followed unit's identity text and parameter block disagree:
// every front end names the one frequency the text gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>

#include "measurement/TextFormat.h"
#include "operations/DialogMeasurementFunctions.h"
#include "operations/DialogSelDevice.h"
#include "presentation/AllUnitsWindow.h"
#include "presentation/ZantrelView.h"
#include "service/HttpFrontEnd.h"
#include "service/ScpiInstrument.h"
#include "service/ScpiServer.h"
#include "support/LoopbackClient.h"
#include "support/SimulatedUnits.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;

namespace {

// Within what the main window's faces show (above -4 dBm).
constexpr double kPowerA = 10.0;  // channel 1's own power, dBm
// The two channels have different powers, so a front end that shows the wrong channel cannot pass
// by chance.
constexpr double kPowerB = 2.3;   // channel 2's

// Channel 2: a unit whose identity text says it is calibrated for low frequencies (model 2)
// while its block lacks the flag: 310 MHz by the text, 910 MHz by the block alone.
zantrel::SimulatedUnitConfig DisagreeingUnit()
{
    // Only the identity text is replaced; the parameter block stays as SteadyUnit made it, and
    // that is what sets the two at odds.
    zantrel::SimulatedUnitConfig unit = SteadyUnit(kPowerB, 10.0, "QM0002");
    unit.manufacturer = "18 3 2008 1.05 2";
    return unit;
}

// A client that asks one line and reads one line.
class LineClient : public LoopbackClient {
public:
    using LoopbackClient::LoopbackClient;
    // Failures come back as texts that no instrument answers, so a comparison that fails prints
    // the cause. Bytes after the line end stay in m_inbox for the next Ask. A command without a
    // query would end in "<no answer>", so each line asked must contain one.
    std::string Ask(const std::string& line)
    {
        if (!Send(line + "\n")) return "<not sent>";
        std::size_t end;
        while ((end = m_inbox.find('\n')) == std::string::npos)
            if (!ReadMore()) return "<no answer>";
        std::string answer = m_inbox.substr(0, end);
        m_inbox.erase(0, end + 1);
        return answer;
    }
    // The body of a GET, as long as its Content-Length says.
    std::string Get(const std::string& path)
    {
        // The header names are lowered first because HTTP does not fix their case. The response is
        // not taken out of m_inbox, so a client serves for one Get; the fixture makes a new one
        // each time.
        if (!Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return {};
        std::size_t head;
        while ((head = m_inbox.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore()) return {};
        std::string lower = m_inbox.substr(0, head);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t field = lower.find("content-length:");
        if (field == std::string::npos) return {};
        // "content-length:" is 15 characters long. stoul skips the blank after it and stops at the
        // end of the line.
        const std::size_t length = std::stoul(lower.substr(field + 15));
        // The body starts 4 bytes after head, behind the blank line, and may arrive in several
        // reads.
        while (m_inbox.size() < head + 4 + length)
            if (!ReadMore()) return {};
        return m_inbox.substr(head + 4, length);
    }
};

// Looks for the line that starts with, for example, zantrel_power_dbm{channel="2", and takes the
// number after its last blank. The closing quote in the prefix keeps channel 1 from matching
// channel 10. The result is empty when no line matches.
std::optional<double> MetricOf(const std::string& text, const std::string& name, int channel)
{
    const std::string start = name + "{channel=\"" + std::to_string(channel) + "\",";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // The last line may lack a line end; moving to the end of the text then stops the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.rfind(start, 0) == 0) return std::stod(line.substr(line.rfind(' ') + 1));
    }
    return std::nullopt;
}

// An unknown channel gives an empty object. Its missing values then read as NaN or 0, which the
// comparisons reject.
QJsonObject UnitInJson(const std::string& json, int channel)
{
    for (const QJsonValue unit : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array())
        if (unit.toObject().value(QStringLiteral("channel")).toInt() == channel)
            return unit.toObject();
    return {};
}

// Every front end on one bench of two units; the main window follows channel 2.
class OneMeter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Start is held up by the modal choice of a unit, so the answer has to be queued before
        // it. The timer fires inside the dialog's own event loop and picks row 1, the second unit.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<CDialogSelDevice*>(QApplication::activeModalWidget())) {
                dialog->m_listDevices->setCurrentRow(1);
                dialog->OnOK();
            }
        });
        m_fixture.Start();
        ASSERT_EQ(m_fixture.Followed().Channel(), 2);
        // The main window follows channel 2, so channel 1 connects on its own time and has to be
        // waited for.
        ASSERT_TRUE(m_fixture.WaitFor([this] { return Meter().Status(1)->connected; }, 5s));
        m_allUnits = std::make_unique<CAllUnitsWindow>(m_fixture.Followed());
        m_allUnits->show();
        m_functions = std::make_unique<CDialogMeasurementFunctions>(m_fixture.Followed());
        m_functions->show();
        QString error;
        // Port 0 lets the system choose a free port, which the clients then ask for with Port();
        // runs side by side do not collide.
        ASSERT_TRUE(m_server.Listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
        ASSERT_TRUE(m_http.Listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
        // One run logs channel 2 through the whole test, and a lost connection must not end it,
        // because each change is checked against its newest row.
        LogOptions log;
        log.m_strFilePath = m_folder.filePath(QStringLiteral("channel2.csv"));
        log.m_format = LogFileFormat::Csv;
        log.m_nPeriodMs = 100;
        log.m_bEndWhenDisconnected = false;
        ASSERT_TRUE(m_fixture.Bench().Channel(2)->StartLoggingRun(log));
    }
    void TearDown() override
    {
        // The servers stop first, then the two windows go, as they were built on the followed
        // session; the fixture that owns the bench closes last.
        m_http.Close();
        m_server.Close();
        m_functions.reset();
        m_allUnits.reset();
        m_fixture.Close();
    }

    MeterOperations& Meter() { return m_fixture.Bench().Operations(); }
    // Each question comes over a new connection. A setting made by one Ask is seen by the next
    // only if it is kept in the meter and not in the connection.
    std::string Ask(const std::string& line)
    {
        std::string answer;
        RunClient([&] { answer = LineClient(m_server.Port()).Ask(line); });
        return answer;
    }
    std::string Get(const std::string& path)
    {
        std::string body;
        RunClient([&] { body = LineClient(m_http.Port()).Get(path); });
        return body;
    }
    template <typename Widget>
    Widget* Functions(const char* name)
    {
        // findChild matches the type as well as the object name, so the names of the dialog's
        // widgets are part of what this test relies on.
        return m_functions->findChild<Widget*>(QString::fromLatin1(name));
    }
    QString ViewBox(ViewControlId id) { return Edit(m_fixture.View(), id).text(); }
    // Channels count from 1 and rows from 0.
    const UnitRowTexts& AllUnitsRow(int channel) { return m_allUnits->Rows().at(static_cast<std::size_t>(channel - 1)).texts; }

    // The power of the newest complete row of the log.
    std::optional<double> LastLoggedPower()
    {
        QFile file(m_folder.filePath(QStringLiteral("channel2.csv")));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QList<QByteArray> rows = file.readAll().split('\n');
        // Searches from the end of the file. A row cut off while being written usually has fewer
        // than 5 fields and is passed over; one cut within its fifth field already has its power
        // whole. trimmed() takes off the CR that split leaves behind.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            const QList<QByteArray> fields = row->trimmed().split(',');
            if (fields.size() == 5 && fields[0] != "time_utc") return fields[1].toDouble();
        }
        return std::nullopt;
    }

    // Waits until every front end can have seen the change: readings of both units after it,
    // a log row after them, and the windows' paced refreshes.
    void Settle()
    {
        for (int channel : {1, 2}) {
            // The count is read after the change was made, and waiting for it to grow works at
            // whatever pace the units send.
            const std::uint64_t seen = Meter().Status(channel)->readings;
            ASSERT_TRUE(m_fixture.WaitFor([&] { return Meter().Status(channel)->readings >= seen + 3; }, 3s));
        }
        // Leaves room for several log periods of 100 ms, so the newest row comes from after those
        // readings.
        m_fixture.ProcessEvents(400ms);
    }

    // The channel's power and frequency as every front end gives them.
    void ExpectEverywhere(double powerDbm, int frequencyMHz, bool relativeOn = false)
    {
        // Each page is fetched once, and the power and the frequency are both taken from that same
        // answer.
        const std::string metrics = Get("/metrics");
        const QJsonObject unit = UnitInJson(Get("/api/units"), 2);
        // With the relative reading on, FETC2? answers the difference from the reference, so that
        // step checks SCPI itself. The other front ends must go on showing the absolute power.
        if (!relativeOn) {
            EXPECT_EQ(Ask("FETC2?"), FormatText("%.2f", powerDbm)) << "SCPI";
        }
        // A metric that is missing becomes NaN, and EXPECT_NEAR accepts nothing for NaN, so
        // absence fails here and does not pass as 0.
        EXPECT_NEAR(MetricOf(metrics, "zantrel_power_dbm", 2).value_or(NAN), powerDbm, 1e-9) << "/metrics";
        EXPECT_NEAR(unit.value(QStringLiteral("power_dbm")).toDouble(NAN), powerDbm, 1e-9) << "/api/units";
        // The windows show one decimal and SCPI two: 16.5 dBm is "16.5" here and "16.50" from
        // FETC2?.
        EXPECT_EQ(AllUnitsRow(2).powerDbm, FormatText("%2.1f", powerDbm)) << "All Units";
        EXPECT_EQ(m_fixture.View().MeasurementPanel().display.dbmText, FormatText("%2.1f", powerDbm))
            << "the main window's dBm face";
        EXPECT_NEAR(LastLoggedPower().value_or(NAN), powerDbm, 1e-9) << "the log";

        // Whole megahertz give whole hertz, 310 MHz being 310000000, which a double holds exactly;
        // that is why the two comparisons below ask for equality.
        const double hertz = frequencyMHz * 1e6;
        EXPECT_EQ(Ask("SENS2:FREQ?"), FormatText("%.0f", hertz)) << "SCPI";
        EXPECT_EQ(MetricOf(metrics, "zantrel_frequency_hertz", 2), hertz) << "/metrics";
        EXPECT_EQ(unit.value(QStringLiteral("frequency_hz")).toDouble(), hertz) << "/api/units";
        EXPECT_EQ(ViewBox(kIdEditFrequency), QString::number(frequencyMHz)) << "main window";
        EXPECT_EQ(AllUnitsRow(2).frequency, std::to_string(frequencyMHz)) << "All Units";
        // section counts the words from 0, so the frequency is the third word of the label.
        EXPECT_EQ(Functions<QLabel>("tableOffset")->text().section(QLatin1Char(' '), 2, 2),
                  QString::number(frequencyMHz)) << "Measurement Functions";
    }

    // The order of declaration is the order of construction: the instrument and the HTTP front end
    // need the fixture's bench, and the SCPI server needs the instrument. Destruction runs the
    // other way round, so each goes before what it refers to.
    QTemporaryDir m_folder;
    ViewFixture m_fixture{{SteadyUnit(kPowerA, 10.0, "QM0001"), DisagreeingUnit()}};
    std::unique_ptr<CAllUnitsWindow> m_allUnits;
    std::unique_ptr<CDialogMeasurementFunctions> m_functions;
    ScpiInstrument m_instrument{m_fixture.Bench().Operations()};
    ScpiServer m_server{m_instrument};
    HttpFrontEnd m_http{m_fixture.Bench().Operations(), 5025};
};

}  // namespace

TEST_F(OneMeter, EachChangeThroughOneFrontEndIsSeenByEveryOther)
{
    // One step of the test: make carries the change out, the fixed expectations are checked in
    // every front end, and alsoSeen checks what is particular to this change.
    struct Change {
        const char* what;
        std::function<void()> make;
        double powerDbm;  // channel 2's power afterwards
        int frequencyMHz;
        std::function<void()> alsoSeen;  // what else the change shows in the front ends
        bool relativeOn = false;         // FETC2? answers the relative reading
    };
    // The steps build on each other and cannot be reordered or dropped singly. Channel 2 goes from
    // 2.3 to 16.5 dBm with the offset, to 17.5 with the table at 310 MHz, and to 18.0 when the
    // frequency moves to 320 MHz.
    const Change changes[] = {
        {"nothing yet", [] {}, kPowerB, 310, [] {}},
        {"an offset through SCPI",
         [&] { EXPECT_EQ(Ask("SENS2:CORR:OFFS 14.2;OFFS:STAT ON;:SYST:ERR?"), "0,\"No error\""); },
         kPowerB + 14.2, 310,
         [&] {
             EXPECT_TRUE(Functions<QCheckBox>("offsetOn")->isChecked());
             EXPECT_DOUBLE_EQ(Functions<QDoubleSpinBox>("offset")->value(), 14.2);
         }},
        {"a table through the window",
         [&] {
             // 310 MHz lies halfway between the two rows, so the correction is 0.5 + (1.5 - 0.5) *
             // 10 / 20 = 1.0 dB. At 320 MHz it is the last row's 1.5 dB.
             QFile table(m_folder.filePath(QStringLiteral("coupler.csv")));
             ASSERT_TRUE(table.open(QIODevice::WriteOnly));
             table.write("frequency_mhz,offset_db\n300,0.5\n320,1.5\n");
             // The file has to be closed before it is loaded, or its lines might still be in the
             // buffer.
             table.close();
             EXPECT_TRUE(m_functions->LoadTableFile(table.fileName()));
         },
         kPowerB + 14.2 + 1.0, 310,
         [&] {
             EXPECT_EQ(Ask("SENS2:CORR:FDOT:TABL?"), "300,0.5,320,1.5");
             EXPECT_EQ(Ask("SENS2:CORR:FDOT:OFFS?"), "1.00");
         }},
        {"averaging through the window",
         [&] { Functions<QSpinBox>("average")->setValue(4); }, kPowerB + 15.2, 310,
         [&] { EXPECT_EQ(Ask("SENS2:AVER:COUN?"), "4"); }},
        {"a relative reference through SCPI",
         [&] { Ask("CALC2:REL 14;REL:STAT ON;:SYST:ERR?"); }, kPowerB + 15.2, 310,
         [&] {
             // 17.5 dBm against the reference of 14 dBm is 3.50 dB.
             EXPECT_EQ(Ask("FETC2?"), "3.50");
             EXPECT_EQ(Functions<QLabel>("relative")->text(), "3.50 dB");
             EXPECT_DOUBLE_EQ(Functions<QDoubleSpinBox>("reference")->value(), 14.0);
             EXPECT_TRUE(Functions<QCheckBox>("relativeOn")->isChecked());
             // Turned off again, because the following steps expect absolute power from FETC2?.
             // The error query is there to give Ask a line to read.
             Ask("CALC2:REL:STAT OFF;:SYST:ERR?");
         },
         true},
        {"limits through the window",
         [&] {
             // The limits are switched on last, so no reading is judged against one new and one
             // old limit. 17.5 dBm is above the upper limit of 17.0, which makes the verdict FAIL.
             Functions<QDoubleSpinBox>("upper")->setValue(17.0);
             Functions<QDoubleSpinBox>("lower")->setValue(5.0);
             Functions<QCheckBox>("limitsOn")->setChecked(true);
         },
         kPowerB + 15.2, 310,
         [&] {
             EXPECT_EQ(Ask("CALC2:LIM:UPP?"), "17.00");
             EXPECT_EQ(Ask("CALC2:LIM:LOW?"), "5.00");
             EXPECT_EQ(Ask("CALC2:LIM:FAIL?"), "1");
             EXPECT_EQ(Functions<QLabel>("verdict")->text(), "FAIL");
             // How many readings have failed by now depends on timing, so it is enough that the
             // counter has left zero.
             EXPECT_GT(MetricOf(Get("/metrics"), "zantrel_limit_failures_total", 2).value_or(0), 0);
         }},
        {"the frequency through SCPI",
         [&] { EXPECT_EQ(Ask("SENS2:FREQ 320MHZ;*OPC?"), "1"); }, kPowerB + 14.2 + 1.5, 320,
         [&] { EXPECT_EQ(Ask("SENS2:CORR:FDOT:OFFS?"), "1.50"); }},
        {"the cable loss through the window",
         [&] {
             Edit(m_fixture.View(), kIdEditCableLoss).setText(QStringLiteral("3.5"));
             // Setting up the unit ends with a message. Old ones are cleared first, so the wait
             // below cannot be satisfied by an earlier message.
             m_fixture.m_messages.clear();
             m_fixture.View().OnSetupUnit();
             ASSERT_TRUE(m_fixture.WaitFor([&] { return !m_fixture.m_messages.empty(); }, 10s));
             EXPECT_EQ(m_fixture.m_messages.back().text, "This unit has been set successfully!");
         },
         kPowerB + 14.2 + 1.5, 320,
         [&] {
             EXPECT_EQ(Ask("SENS2:CORR:LOSS?"), "3.5");
             EXPECT_EQ(ViewBox(kIdEditCableLoss), "3.5");
         }},
        {"math through SCPI and the All Units row",
         [&] {
             // The same return loss is set twice, on channel 1 through SCPI and in the All Units
             // window. Channel 2 has no math, so its expected power stays at 18.0 dBm.
             Ask("CALC1:MATH \"RLOS(SENS1,SENS2)\";:SYST:ERR?");
             m_allUnits->SetMath(1, 2, MathRowFunction::ReturnLoss);
         },
         kPowerB + 14.2 + 1.5, 320,
         [&] {
             // 10.0 - 18.0 gives -8.0 dB, expected as "-8.00" from SCPI and "-8.0 dB" in the
             // window.
             const double returnLoss = kPowerA - (kPowerB + 14.2 + 1.5);
             EXPECT_EQ(Ask("FETC1?"), FormatText("%.2f", returnLoss));
             EXPECT_EQ(m_allUnits->MathText().toStdString(), FormatText("%.1f dB", returnLoss));
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        Settle();
        ExpectEverywhere(change.powerDbm, change.frequencyMHz, change.relativeOn);
        // Runs after the common checks because it may change the state itself, as the relative
        // step does when it turns the relative reading off.
        change.alsoSeen();
    }
}

TEST(OneMeterFromTheStart, RememberedOffsetIsInForceForEveryUnitFromItsFirstReading)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The store lives in a scope of its own, so it is gone before the bench opens the same
        // folder; what the bench finds has come from the disk.
        QString error;
        std::unique_ptr<FunctionsStore> store = FunctionsStore::InFolder(folder.path(), error);
        ASSERT_NE(store, nullptr) << error.toStdString();
        RememberedFunctions coupler;
        coupler.correction.offsetOn = true;
        coupler.correction.offsetDb = 14.2;
        // Stored under the second unit's serial number alone; the first unit must stay without an
        // offset.
        store->Store("QM0002", coupler);
    }
    ViewFixture fixture({SteadyUnit(kPowerA, 10.0, "QM0001"), SteadyUnit(kPowerB, 10.0, "QM0002")});
    QString error;
    // Must come before Start: a store set later would miss the first readings, which the loop at
    // the end checks.
    fixture.Bench().Operations().SetStore(FunctionsStore::InFolder(folder.path(), error));
    // The main window follows the first unit; the second is never followed.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<CDialogSelDevice*>(QApplication::activeModalWidget())) {
            dialog->m_listDevices->setCurrentRow(0);
            dialog->OnOK();
        }
    });
    fixture.Start();
    ASSERT_EQ(fixture.Followed().Channel(), 1);
    CAllUnitsWindow allUnits(fixture.Followed());
    allUnits.show();
    allUnits.SetMath(1, 2, MathRowFunction::RatioDb);
    MeterSession* second = fixture.Bench().Channel(2);
    // An empty starting point asks for the whole recent history, so the first reading is still
    // among the points.
    ASSERT_TRUE(fixture.WaitFor([&] { return second->Recent().Since({}).size() >= 5; }, 5s));
    fixture.ProcessEvents(300ms);

    // 2.3 + 14.2 = 16.5 dBm, though the main window never followed this unit.
    EXPECT_EQ(allUnits.Rows().at(1).texts.powerDbm, "16.5");
    // Channel 1 at 10.0 dBm less 16.5 dBm gives -6.5 dB, so the math uses the corrected power as
    // well.
    EXPECT_EQ(allUnits.MathText(), "-6.5 dB");
    // Every reading the unit ever sent, its sparkline's first included, has the offset.
    for (const RecentPower::Point& point : second->Recent().Since({}))
        EXPECT_NEAR(point.dbm, kPowerB + 14.2, 1e-9);
}
