// Bringing one unit on line: discovery, the operator's choice, open, identity, parameter
// block, first reading.
#include <QLineEdit>
#include <chrono>
#include <thread>

#include "controls/CheckImageButton.h"
#include "controls/MessageBoxes.h"
#include "link/DeviceDiscovery.h"
#include "link/ui/DialogSelDevice.h"
#include "measurement/ReadingConversion.h"
#include "measurement/UnitProperties.h"
#include "presentation/ZantrelView.h"

namespace {
constexpr int kUnitBaudRate = 19200;
// Spent asleep on the calling thread after a successful identity read, before the parameter block
// is asked for.
constexpr auto kIdentitySettleTime = std::chrono::milliseconds(500);
}  // namespace

// Runs the steps in a fixed order and gives up with false at the first one the connection cannot
// do without: no device list, no choice, no open device, no parameter block. A missing identity or
// first reading does not stop it.
bool CZantrelView::ConnectUnit()
{
    // A connected unit is let go first, so an attempt that fails below leaves the view
    // disconnected and not on the former unit.
    if (m_bConnected) {
        CloseUnit();
        m_bConnected = false;
    }

    int count = 0;
    std::vector<DeviceEntry> entries;
    if (!EnumerateDevices(count, entries)) {
        ShowMessage(this, QStringLiteral("USB unit(s) is not connected correctly. Please reconnect it."));
        return false;
    }

    // The result is a row's index, and an empty optional means that the operator cancelled.
    const UnitChooser dialogChooser =
        [this](const std::vector<std::string>& rows) -> std::optional<int> {
        CDialogSelDevice dialog(this);
        for (const std::string& row : rows) dialog.m_entries << QString::fromStdString(row);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.m_nSelected;
    };
    // A chooser set in m_unitChooser takes the place of the dialog, so the choice can be made
    // without a window.
    const std::optional<int> chosen =
        SelectUnit(entries, m_unitChooser ? m_unitChooser : dialogChooser);
    // Must come before the index is used below. Nothing is open yet, so there is nothing to close.
    if (!chosen) return false;

    if (!m_unit.OpenBySerial(entries[static_cast<std::size_t>(*chosen)].m_strSerialNumber,
                             kUnitBaudRate))
        return false;

    // From now on every frame reaches the view.
    m_unit.SetOwner(this, WM_UNIT_FRAME);

    // Stays false when the identity cannot be read; the decoding below is told so and the attempt
    // goes on.
    bool identityRead = false;
    if (m_unit.ReadIdentity()) {
        std::this_thread::sleep_for(kIdentitySettleTime);
        m_strSerial = QString::fromStdString(m_unit.m_strSerialNumber);
        m_strUnitManufacturer = QString::fromStdString(m_unit.m_strManufacturer);
        identityRead = true;
    }

    UnitParameterBlock block{};
    if (!m_unit.ReadParameters(block)) {
        m_bConnected = false;
        // Close what was just opened, so that the next attempt can open the unit again.
        CloseUnit();
        ShowMessage(this, QStringLiteral("The unit is not connected correctly. Please reconnect it!"));
        return false;
    }

    const UnitProperties properties =
        DecodeUnitProperties(block, identityRead, m_strUnitManufacturer.toStdString());
    // Only a warning: the properties are applied all the same and the unit goes on line.
    if (properties.parameterMismatch) {
        // The serial number is data, never a format.
        ShowMessage(this,
                    QStringLiteral("Some parameter data in the unit with serial number ") +
                        m_strSerial + QStringLiteral(" are missing. Please reset the unit!"),
                    QStringLiteral(" Reset Unit"));
    }
    ApplyUnitProperties(properties);

    // A failed first reading is no failure of the connection; the boxes then keep their text. A
    // power of 23.46 is shown as 23.5.
    double power = 0.0;
    double temperature = 0.0;
    double battery = 0.0;
    if (m_unit.RequestReading(power, temperature, battery)) {
        m_dShownPower = power;
        m_editPowerDbm->setText(QString::asprintf("%3.1f", m_dShownPower));
        m_editPowerWatt->setText(QString::asprintf("%3.3f", PowerToWatt(power)));
        m_dShownTemp = temperature;
        m_editTempC->setText(QString::asprintf("%3.1f", m_dShownTemp));
        m_editTempF->setText(QString::asprintf("%3.1f", CelsiusToFahrenheit(m_dShownTemp)));
    }

    // Set last, once the properties are in place.
    m_bConnected = true;
    return true;
}

// Leaves m_bConnected alone; ConnectUnit clears it beside each call.
void CZantrelView::CloseUnit()
{
    // The close's result does not matter: afterwards no device is open either way. The
    // watchdog starts counting afresh.
    m_unit.CloseDevice();
    m_unit.m_nIdleTicks = 0;
}

// Takes the decoded properties into the view's fields and shows those that have a control. The
// check buttons are set through a plain field, so each needs update() to be painted anew.
void CZantrelView::ApplyUnitProperties(const UnitProperties& properties)
{
    m_unitParamHead = properties.paramHead;
    m_strCalDate = QString::fromStdString(properties.calDate);
    m_strFirmware = QString::fromStdString(properties.firmware);
    m_dCableLoss = properties.cableLoss;
    m_editCableLoss->setText(QString::fromStdString(properties.cableLossText));
    m_bShowDbm = properties.showDbm;
    m_bShowWatt = properties.showWatt;
    m_bLowFreqCal = properties.lowFreqCal;
    m_chkShowDbm->m_nCheck = m_bShowDbm ? 1 : 0;
    m_chkShowDbm->update();
    m_chkShowWatt->m_nCheck = m_bShowWatt ? 1 : 0;
    m_chkShowWatt->update();
    m_nFrequency = properties.frequency;
    m_strFrequency = QString::fromStdString(properties.frequencyText);
    m_editFrequency->setText(m_strFrequency);
    m_dModulation = properties.modulation;
    m_strModulation = QString::fromStdString(properties.modulationText);
}

// Repaints whatever the outcome, since a failed attempt may have closed the former unit.
void CZantrelView::OnConnectUnits()
{
    ConnectUnit();
    update();
}
