// Writing the operator's settings into the unit: compose the block, write it, wait for the
// acknowledgement, read it back and compare the frequency, write it once more.
#include <QLineEdit>
#include <chrono>
#include <optional>

#include "controls/CheckImageButton.h"
#include "controls/MessageBoxes.h"
#include "measurement/UnitSetup.h"
#include "operations/BusyIndicator.h"
#include "presentation/ZantrelView.h"

namespace {

// The unit stores the block in its EEPROM before it answers; a sound unit takes well under
// a second, so a unit that has not answered in ten has not taken the block.
constexpr auto kAcknowledgementWait = std::chrono::seconds(10);
constexpr auto kPollSlice = std::chrono::milliseconds(20);

using SetupClock = std::function<std::chrono::steady_clock::time_point()>;

// Polls the link's acknowledgement flag, letting the window paint meanwhile.
bool WaitForAcknowledgement(CDriskUSB& unit, const SetupClock& clock, BusyIndicator& busy)
{
    const auto start = clock();
    while (!unit.m_bWriteAcknowledged) {
        if (clock() - start >= kAcknowledgementWait) return unit.m_bWriteAcknowledged;
        busy.Pump(kPollSlice);
    }
    return true;
}

// Writes the block and waits for the unit to confirm it.
bool WriteAndConfirm(CDriskUSB& unit, const UnitParameterBlock& block, const SetupClock& clock,
                     BusyIndicator& busy)
{
    unit.m_bWriteAcknowledged = false;
    unit.WriteParameters(block);
    return WaitForAcknowledgement(unit, clock, busy);
}

}  // namespace

void CZantrelView::OnSetupUnit()
{
    if (!m_bConnected) {
        ShowMessage(this, QStringLiteral("No Corvane Connected!"));
        return;
    }

    const CableLossEntry cableLoss = ParseCableLoss(m_editCableLoss->text().toStdString());
    m_dCableLoss = cableLoss.value;
    m_bShowDbm = m_chkShowDbm->m_nCheck != 0;
    m_bShowWatt = m_chkShowWatt->m_nCheck != 0;

    const int frequency = ParseFrequency(m_editFrequency->text().toStdString());
    if (NeedsLowFrequencyQuestion(frequency, m_bLowFreqCal)) {
        m_bLowFreqCal =
            ShowMessage(this,
                        QStringLiteral(
                            "Has this unit been calibrated for low frequency from 150 to 700 MHz?"),
                        QString(), MessageButtons::YesNo) == MessageAnswer::Yes;
    }

    const std::optional<UnitParameterBlock> composed = ComposeSetupBlock(
        m_unitParamHead, cableLoss.tenthsByte, m_bShowDbm, m_bShowWatt, m_bLowFreqCal, frequency);
    if (!composed) {
        ShowMessage(this, QStringLiteral("Frequency (%1 MHz) is out of range!").arg(frequency));
        m_editFrequency->setText(QString::number(m_nFrequency));
        return;
    }
    m_dModulation = 0.0;

    const SetupClock clock =
        m_setupClock ? m_setupClock : SetupClock([] { return std::chrono::steady_clock::now(); });
    bool succeeded = false;
    {
        BusyIndicator busy(this, QStringLiteral("Setting up the unit, please wait..."));
        UnitParameterBlock block = *composed;
        succeeded = WriteAndConfirm(m_unit, block, clock, busy) && m_unit.ReadParameters(block) &&
                    FrequencyBytesMatch(*composed, block) &&
                    WriteAndConfirm(m_unit, block, clock, busy);
    }

    if (!succeeded) {
        // Not connected before the box goes up, so no logging run writes rows meanwhile.
        m_bConnected = false;
        update();
        ShowMessage(this,
                    QStringLiteral("The unit can not be set properly! Please reconnect the unit."));
        return;
    }

    double power = 0.0;
    double temperature = 0.0;
    double battery = 0.0;
    m_unit.RequestReading(power, temperature, battery);  // refreshes the link's reading only
    m_unit.m_bWriteAcknowledged = false;
    ShowMessage(this, QStringLiteral("This unit has been set successfully!"));
}
