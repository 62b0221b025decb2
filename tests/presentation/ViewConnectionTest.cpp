// The view on a session's connection: the properties and settings it shows, the selection
// dialog for several units, and the placeholders without a unit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "controls/CheckImageButton.h"
#include "controls/ImageTextButton.h"
#include "operations/DialogSelDevice.h"
#include "presentation/ZantrelView.h"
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

    EXPECT_EQ(view.m_editSerial->text(), "SIM0001");
    EXPECT_EQ(view.m_editCalDate->text(), "MAR-18-2008");
    EXPECT_EQ(view.m_editFreqRange->text(), "100-2700");
    EXPECT_EQ(view.m_editResolution->text(), "0.1");
    EXPECT_EQ(view.m_editFirmware->text(), "1. 5");
    EXPECT_EQ(view.m_editFrequency->text(), "310");
    EXPECT_EQ(view.m_editCableLoss->text(), "2.5");
    EXPECT_EQ(view.m_editSaveRate->text(), "1.0");
    EXPECT_EQ(view.m_chkShowDbm->m_nCheck, 1);
    EXPECT_EQ(view.m_chkShowWatt->m_nCheck, 0);
    // Each box sits right of its label and is as wide as its text and a margin.
    EXPECT_GT(view.m_editSerial->x(), 10);
    EXPECT_EQ(view.m_editSerial->width(),
              QFontMetrics(view.m_fontLabel, &view).horizontalAdvance("SIM0001") + 10);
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
            for (int row = 0; row < dialog->m_listDevices->count(); ++row)
                rows << dialog->m_listDevices->item(row)->text();
            if (chosen < 0) {
                dialog->reject();
                return;
            }
            dialog->m_listDevices->setCurrentRow(chosen);
            dialog->OnOK();
        });
        fixture.Start();
        EXPECT_EQ(rows,
                  (QStringList{"SIM0001 - Corvane Power Meter", "SIM0002 - Corvane Power Meter"}));
        ASSERT_TRUE(fixture.Followed().IsConnected());
        EXPECT_EQ(fixture.View().m_editSerial->text(), followed);
    }
}

TEST(ViewConnection, WithoutAUnitTheBoxesShowPlaceholders)
{
    zantrel::SimulatedUnitConfig other;
    other.description = "Some Other Device";
    ViewFixture fixture({other});
    fixture.Start();
    CZantrelView& view = fixture.View();
    EXPECT_FALSE(fixture.Followed().IsConnected());
    EXPECT_TRUE(fixture.m_messages.empty());
    EXPECT_EQ(UnitBoxTexts(view), kUnitBoxPlaceholders);
    EXPECT_EQ(view.m_editSaveRate->text(), "1.0");
    EXPECT_EQ(view.m_chkShowDbm->m_nCheck, 0);
    EXPECT_EQ(view.m_chkShowWatt->m_nCheck, 0);
}

TEST(ViewConnection, ControlsAreNoTabStopsAndButtonsNameTheirCommand)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    for (QWidget* child : view.findChildren<QWidget*>()) {
        if (child->isWindow()) continue;
        EXPECT_FALSE(child->focusPolicy() & Qt::TabFocus)
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
    const std::pair<QWidget*, const char*> buttons[] = {
        {view.m_btnConnect, "Connect Units"},
        {view.m_btnSaveData, "Save Measurement Data"},
        {view.m_btnSetupUnit, "Setup Unit"},
        {view.m_btnPlay, "Play"},
        {view.m_btnStop, "Stop"},
        {view.m_btnPause, "Pause"},
    };
    for (const auto& [button, tip] : buttons) EXPECT_EQ(button->toolTip(), tip);
}
