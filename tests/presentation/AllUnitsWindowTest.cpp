// The All Units window on a bench of three simulated units: rows and their states as units
// leave and come back, following a unit in the main window, the math row, and the pacing of
// its work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "operations/DialogSelDevice.h"
#include "presentation/AllUnitsWindow.h"
#include "presentation/ZantrelView.h"
#include "support/SimulatedUnits.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;

namespace {

constexpr char kDash[] = "\u2014";

void SaveForPeople(const QImage& image, const QString& name)
{
    QByteArray dir = qgetenv("ZANTREL_TEST_OUTPUT");
    if (dir.isEmpty()) dir = ZANTREL_TEST_OUTPUT_DIR;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

// A bench of units, the main view following the first, and the All Units window shown.
class AllUnits : public ::testing::Test {
protected:
    void Open(std::vector<zantrel::SimulatedUnitConfig> units)
    {
        m_fixture = std::make_unique<ViewFixture>(std::move(units));
        // Several units: the operator picks the first.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<CDialogSelDevice*>(QApplication::activeModalWidget())) {
                dialog->m_listDevices->setCurrentRow(0);
                dialog->OnOK();
            }
        });
        m_fixture->Start();
        m_window = std::make_unique<CAllUnitsWindow>(m_fixture->Followed());
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override
    {
        m_window.reset();
        m_fixture.reset();
    }

    // Waits until every row's state reads as `states` says, in row order.
    bool WaitForStates(const std::vector<std::string>& states, std::chrono::milliseconds timeout = 5s)
    {
        return m_fixture->WaitFor([&] { return States() == states; }, timeout);
    }
    std::vector<std::string> States() const
    {
        std::vector<std::string> states;
        for (const UnitTableRow& row : m_window->Rows()) states.push_back(row.texts.state);
        return states;
    }
    std::vector<int> Channels() const
    {
        std::vector<int> channels;
        for (const UnitTableRow& row : m_window->Rows()) channels.push_back(row.channel);
        return channels;
    }
    const UnitRowTexts& Texts(std::size_t row) const { return m_window->Rows().at(row).texts; }
    // The table of rows, as the window names it.
    CUnitTable& Table() const
    {
        auto* table = m_window->findChild<CUnitTable*>(QStringLiteral("unitTable"));
        if (table == nullptr) throw std::logic_error("the window has no unit table");
        return *table;
    }

    std::unique_ptr<ViewFixture> m_fixture;
    std::unique_ptr<CAllUnitsWindow> m_window;
};

}  // namespace

TEST_F(AllUnits, ShowsEveryUnitWithItsReadingsLive)
{
    Open({SteadyUnit(10.0), SteadyUnit(0.0), SteadyUnit(-12.5, 10.0, "QM-LONG-SERIAL-NUMBER-000123")});
    EXPECT_EQ(m_window->windowTitle(), "All Units");
    EXPECT_FALSE(m_window->isModal());
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}));
    EXPECT_EQ(Channels(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Texts(0), (UnitRowTexts{"1", "SIM0001", "Connected", "910", "10.0", "10.0 mW",
                                      "25.0", "600", false}));
    EXPECT_EQ(Texts(1).powerWatt, "1.00 mW");
    EXPECT_EQ(Texts(2).powerDbm, "-12.5");
    EXPECT_EQ(Texts(2).serial, "QM-LONG-SERIAL-NUMBER-000123");
    // The long serial number keeps its end, which tells units apart.
    const QString shown = Table().ShownSerial(2);
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("000123"))) << shown.toStdString();
    // The main window follows the first unit; the row says so.
    EXPECT_TRUE(m_window->Rows()[0].followed);
    EXPECT_FALSE(m_window->Rows()[1].followed);

    // The sparklines fill as readings come.
    ASSERT_TRUE(m_fixture->WaitFor(
        [&] {
            for (const UnitTableRow& row : m_window->Rows())
                if (row.sparkline.lines.empty() || row.sparkline.lines[0].size() < 2) return false;
            return true;
        },
        3s));

    // A live math row: A forward 10 dBm, B reflected 0 dBm: SWR (1 + 0.316) / (1 - 0.316).
    m_window->SetMath(1, 2, MathRowFunction::Swr);
    EXPECT_EQ(m_window->MathText(), "1.92");
    m_fixture->ProcessEvents(300ms);
    SaveForPeople(m_window->grab().toImage(), QStringLiteral("all-units.png"));

    // A unit's new power shows within a refresh or two.
    m_fixture->Unit(0)->SetPower(13.0);
    ASSERT_TRUE(m_fixture->WaitFor([&] { return Texts(0).powerDbm == "13.0"; }, 2s));
    EXPECT_EQ(m_window->MathText(), "1.58");  // rho = 10^(-13/20) = 0.2239
}

TEST_F(AllUnits, RowsFollowUnitsThatLeaveAndComeBack)
{
    Open({SteadyUnit(10.0), SteadyUnit(0.0), SteadyUnit(5.0)});
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}));
    QPushButton* removeGone = nullptr;
    for (QPushButton* button : m_window->findChildren<QPushButton*>())
        if (button->text() == "&Remove Gone Units") removeGone = button;
    ASSERT_NE(removeGone, nullptr);
    EXPECT_FALSE(removeGone->isEnabled());

    // A unit that stops talking has no reading, and shows none of its old ones.
    m_fixture->Unit(2)->FallSilent();
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "No reading"}, 3s));
    EXPECT_EQ(Texts(2).powerDbm, kDash);
    EXPECT_EQ(Texts(2).powerWatt, kDash);
    EXPECT_EQ(Texts(2).frequency, "910");
    m_fixture->Unit(2)->Resume();
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}, 3s));

    // A unit pulled out stays, greyed, until its row is taken away.
    m_fixture->Unit(1)->Unplug();
    ASSERT_TRUE(WaitForStates({"Connected", "Gone", "Connected"}, 3s));
    EXPECT_TRUE(Texts(1).gone);
    EXPECT_EQ(Texts(1).powerDbm, kDash);
    EXPECT_TRUE(removeGone->isEnabled());
    Table().SelectChannel(2);
    removeGone->click();
    EXPECT_EQ(Channels(), (std::vector<int>{1, 3}));
    EXPECT_EQ(Table().SelectedChannel(), 0);
    EXPECT_FALSE(removeGone->isEnabled());
    // The math row still offers every channel: a channel stays with its unit.
    EXPECT_EQ(m_window->MathChannels(), (std::vector<int>{1, 2, 3}));

    // Back again: in its row, on its channel.
    m_fixture->Unit(1)->Plug();
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}, 5s));
    EXPECT_EQ(Channels(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Texts(1).serial, "SIM0002");
    EXPECT_FALSE(Texts(1).gone);
}

TEST_F(AllUnits, ShowInMainWindowAndDoubleClickFollowAUnit)
{
    Open({SteadyUnit(10.0), SteadyUnit(0.0), SteadyUnit(5.0)});
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}));
    QPushButton* show = nullptr;
    for (QPushButton* button : m_window->findChildren<QPushButton*>())
        if (button->text() == "&Show in Main Window") show = button;
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(show->isEnabled());

    // A click selects a row; the button shows it in the main window.
    CUnitTable& table = Table();
    QTest::mouseClick(&table, Qt::LeftButton, {}, table.RowRect(2).center());
    EXPECT_EQ(table.SelectedChannel(), 3);
    ASSERT_TRUE(show->isEnabled());
    show->click();
    EXPECT_EQ(m_fixture->Followed().Session(), m_fixture->Bench().Channel(3));
    ASSERT_TRUE(m_fixture->WaitFor([&] { return m_window->Rows()[2].followed; }, 1s));
    EXPECT_FALSE(m_window->Rows()[0].followed);
    EXPECT_EQ(Edit(m_fixture->View(), kIdEditSerial).text(), "SIM0003");

    QTest::mouseDClick(&table, Qt::LeftButton, {}, table.RowRect(1).center());
    EXPECT_EQ(m_fixture->Followed().Session(), m_fixture->Bench().Channel(2));
    EXPECT_EQ(Edit(m_fixture->View(), kIdEditSerial).text(), "SIM0002");

    // Keys: up selects the row above, Return follows it.
    QTest::keyClick(&table, Qt::Key_Up);
    EXPECT_EQ(table.SelectedChannel(), 1);
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(m_fixture->Followed().Session(), m_fixture->Bench().Channel(1));
}

TEST_F(AllUnits, MathRowShowsEachFunctionAndADashWithoutAPresentReading)
{
    Open({SteadyUnit(10.0), SteadyUnit(0.0), SteadyUnit(20.0)});
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}));
    // A and B start on the first two units.
    EXPECT_EQ(m_window->MathChannels(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_window->MathText(), "10.0 dB");

    struct Case {
        int a;
        int b;
        MathRowFunction function;
        const char* expected;
    };
    // 10, 0 and 20 dBm: 10 mW, 1 mW and 100 mW.
    const Case cases[] = {
        {1, 2, MathRowFunction::RatioDb, "10.0 dB"},
        {2, 3, MathRowFunction::RatioDb, "-20.0 dB"},
        {1, 2, MathRowFunction::RatioLinear, "10.0"},
        {1, 2, MathRowFunction::ReturnLoss, "10.0 dB"},
        {1, 2, MathRowFunction::Reflection, "0.316"},
        {1, 2, MathRowFunction::Swr, "1.92"},
        {3, 2, MathRowFunction::Swr, "1.22"},  // rho 0.1: 1.1 / 0.9
        {1, 1, MathRowFunction::Swr, kDash},   // rho 1
        {2, 1, MathRowFunction::Swr, kDash},   // rho past 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << static_cast<int>(c.function));
        m_window->SetMath(c.a, c.b, c.function);
        EXPECT_EQ(m_window->MathText(), c.expected);
    }

    // B stops talking: a dash once its reading is more than a second old (no later reading
    // prompts it), never the figure of the old reading.
    m_window->SetMath(1, 2, MathRowFunction::Swr);
    m_fixture->Unit(1)->FallSilent();
    ASSERT_TRUE(m_fixture->WaitFor([&] { return m_window->MathText() == kDash; }, 2500ms));
    EXPECT_EQ(Texts(1).powerDbm, kDash);
    m_fixture->Unit(1)->Resume();
    ASSERT_TRUE(m_fixture->WaitFor([&] { return m_window->MathText() == "1.92"; }, 3s));
    // So does A.
    m_fixture->Unit(0)->Unplug();
    ASSERT_TRUE(m_fixture->WaitFor([&] { return m_window->MathText() == kDash; }, 3s));
}

TEST_F(AllUnits, WorkIsPacedAndStopsWhileHidden)
{
    zantrel::SimulatedUnitConfig fast = SteadyUnit(10.0);
    fast.readingsPerSecond = 100.0;
    fast.power.waveform = zantrel::PowerWaveform::Noise;
    fast.power.amplitudeDb = 5.0;
    Open({fast, fast, fast});
    ASSERT_TRUE(WaitForStates({"Connected", "Connected", "Connected"}));

    // 300 readings a second in all: at most ten refreshes a second, each building the
    // pictures of the rows that changed.
    const int refreshes = m_window->RefreshCount();
    const int pictures = Table().PicturesBuilt();
    m_fixture->ProcessEvents(2s);
    const int refreshed = m_window->RefreshCount() - refreshes;
    EXPECT_LE(refreshed, 21);
    EXPECT_GE(refreshed, 10);
    EXPECT_LE(Table().PicturesBuilt() - pictures, 3 * refreshed);

    m_window->hide();
    const int hidden = m_window->RefreshCount();
    m_fixture->ProcessEvents(500ms);
    EXPECT_EQ(m_window->RefreshCount(), hidden);
    // Shown again, it catches up at once.
    m_window->show();
    EXPECT_EQ(m_window->RefreshCount(), hidden + 1);
}
