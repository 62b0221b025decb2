// The view on a session's connection: the properties and settings it shows, the selection
// dialog for several units, and the placeholders without a unit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include "operations/DialogSelDevice.h"
#include "presentation/ZantrelView.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;

TEST(ViewConnection, ShowsTheUnitsPropertiesAndSettings)
{
    zantrel::SimulatedUnitConfig unit;
    unit.block = {0x12, 0x13, 0x25, 25, 0x21, 10, 5, 0, 0};
    ViewFixture fixture({unit});
    fixture.Start();
    CZantrelView& view = fixture.View();
    ASSERT_TRUE(fixture.Followed().IsConnected());
    EXPECT_TRUE(fixture.m_messages.empty());

    EXPECT_EQ(Edit(view, kIdEditSerial).text(), "SIM0001");
    EXPECT_EQ(Edit(view, kIdEditCalDate).text(), "MAR-18-2008");
    EXPECT_EQ(Edit(view, kIdEditFreqRange).text(), "100-2700");
    EXPECT_EQ(Edit(view, kIdEditResolution).text(), "0.1");
    EXPECT_EQ(Edit(view, kIdEditFirmware).text(), "1. 5");
    EXPECT_EQ(Edit(view, kIdEditFrequency).text(), "310");
    EXPECT_EQ(Edit(view, kIdEditCableLoss).text(), "2.5");
    EXPECT_EQ(Edit(view, kIdEditSaveRate).text(), "1.0");
    EXPECT_EQ(Check(view, kIdShowDbm).GetCheck(), 1);
    EXPECT_EQ(Check(view, kIdShowWatt).GetCheck(), 0);
    // Each box sits right of its label and is as wide as its text, in its font, and a margin.
    const QLineEdit& serial = Edit(view, kIdEditSerial);
    EXPECT_GT(serial.x(), 10);
    // The view is passed as the paint device so that the text is measured at its resolution. The
    // 10 added is the margin.
    EXPECT_EQ(serial.width(),
              QFontMetrics(serial.font(), &view).horizontalAdvance("SIM0001") + 10);
}

TEST(ViewConnection, SeveralUnitsAreChosenInTheSelectionDialog)
{
    // The second row chosen, or the choice cancelled (the first unit then).
    for (const auto& [chosen, followed] : {std::pair{1, "SIM0002"}, std::pair{-1, "SIM0001"}}) {
        ViewFixture fixture({{}, {}});
        QStringList rows;
        // The dialog is modal: answer it from the event loop once it is up.
        QTimer::singleShot(0, [&rows, chosen = chosen] {
            auto* dialog = qobject_cast<CDialogSelDevice*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The rows are copied out while the dialog is still up, to be compared once Start has
            // returned.
            for (int row = 0; row < dialog->m_listDevices->count(); ++row)
                rows << dialog->m_listDevices->item(row)->text();
            if (chosen < 0) {
                dialog->reject();
                return;
            }
            // The row must be selected before OnOK, which closes the dialog with the current
            // choice.
            dialog->m_listDevices->setCurrentRow(chosen);
            dialog->OnOK();
        });
        fixture.Start();
        // Also fails if the dialog never came up, as the list is then still empty.
        EXPECT_EQ(rows,
                  (QStringList{"SIM0001 - Corvane Power Meter", "SIM0002 - Corvane Power Meter"}));
        // Connected in both rounds: cancelling the choice does not mean going without a unit.
        ASSERT_TRUE(fixture.Followed().IsConnected());
        EXPECT_EQ(Edit(fixture.View(), kIdEditSerial).text(), followed);
    }
}

TEST(ViewConnection, WithoutAUnitTheBoxesShowPlaceholders)
{
    zantrel::SimulatedUnitConfig other;
    // A device is present, but its description is not that of a power meter, so it is not
    // connected to and no message is shown about it.
    other.description = "Some Other Device";
    ViewFixture fixture({other});
    fixture.Start();
    CZantrelView& view = fixture.View();
    EXPECT_FALSE(fixture.Followed().IsConnected());
    EXPECT_TRUE(fixture.m_messages.empty());
    EXPECT_EQ(UnitBoxTexts(view), kUnitBoxPlaceholders);
    // The save rate belongs to the view and not to a unit, so it keeps its default instead of a
    // placeholder.
    EXPECT_EQ(Edit(view, kIdEditSaveRate).text(), "1.0");
    EXPECT_EQ(Check(view, kIdShowDbm).GetCheck(), 0);
    EXPECT_EQ(Check(view, kIdShowWatt).GetCheck(), 0);
}

TEST(ViewConnection, ControlsAreNoTabStopsAndButtonsNameTheirCommand)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    // findChildren also goes down into nested widgets, so a control inside a panel is checked like
    // one placed directly on the view.
    for (QWidget* child : view.findChildren<QWidget*>()) {
        // Child windows are left out, since the rule is for the controls in the view itself.
        if (child->isWindow()) continue;
        // Tests only the Tab bit: a control may still take focus by a click, but Qt::StrongFocus
        // includes Tab and would fail.
        EXPECT_FALSE(child->focusPolicy() & Qt::TabFocus)
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
    const std::pair<ViewControlId, const char*> buttons[] = {
        {kIdConnectUnits, "Connect Units"},
        {kIdSaveData, "Save Measurement Data"},
        {kIdSetupUnit, "Setup Unit"},
        {kIdPlay, "Play"},
        {kIdStop, "Stop"},
        {kIdPause, "Pause"},
    };
    for (const auto& [button, tip] : buttons) EXPECT_EQ(Button(view, button).toolTip(), tip);
}
