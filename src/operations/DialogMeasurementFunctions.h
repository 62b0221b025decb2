// "Measurement Functions": what the channel of the main window's unit adds to its readings and
// what its calculation block makes of them, a view onto the bench's state for that channel
// (the same that SCPI's SENS<n>/CALC<n> commands set and answer). A window of its own beside
// the main window, not modal, named after its unit and following the main window to another
// unit: the fixed offset and the table of offsets over frequency, the averaging count, the
// relative reading against a reference, the minimum and maximum held, and upper and lower
// limits with PASS or FAIL and the failures counted. Every change is put in force at once
// (and remembered for the unit where the program remembers).
//
// The window shows every change of the channel's state as it comes, from whichever front end
// made it, but never replaces what is being typed into a box: a box takes the state again
// once it has lost the focus.
#pragma once

#include <QDialog>
#include <QTimer>

#include "session/MeterOperations.h"

class FollowedUnit;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

class CDialogMeasurementFunctions : public QDialog {
    Q_OBJECT
public:
    // The figures are shown again at most this often, however fast readings come.
    static constexpr int kRefreshIntervalMs = 100;

    explicit CDialogMeasurementFunctions(FollowedUnit& unit, QWidget* parent = nullptr);

    // Loads an offset table file and puts it in force; a bad file is refused whole with a
    // message naming the line and the reason. True when the table was taken.
    bool LoadTableFile(const QString& path);
    // Load...: asks for the file, then loads it.
    void OnLoadTable();
    // Set Reference: the present power becomes the reference, and relative goes on.
    void OnSetReference();

    // Shows the settings in force (a box being edited keeps what is typed) and the figures
    // as they stand now.
    void Refresh();

private:
    void BuildControls();
    // The channel (and block) shown: the main window's unit, or 0 without one.
    int Channel() const;
    void OnFollowChanged();
    void OnMeterChanged(const MeterChange& change);
    // Each control changes its own setting on the state in force.
    void ChangeCorrection(const std::function<void(PowerCorrection&)>& change);
    void ChangeFunctions(const std::function<void(ReadingFunctionSettings&)>& change);
    void ShowSettings();
    void ShowFigures();
    void RefreshSoon();

    FollowedUnit& m_unit;
    MeterOperations& m_meter;
    QTimer m_refreshTimer;

    QCheckBox* m_chkOffset = nullptr;
    QDoubleSpinBox* m_editOffset = nullptr;
    QPushButton* m_btnLoadTable = nullptr;
    QLabel* m_lblTable = nullptr;        // file name and number of points
    QLabel* m_lblTableOffset = nullptr;  // the table's offset at the unit's frequency
    QCheckBox* m_chkTable = nullptr;
    QSpinBox* m_spinAverage = nullptr;
    QCheckBox* m_chkRelative = nullptr;
    QPushButton* m_btnSetReference = nullptr;
    QDoubleSpinBox* m_editReference = nullptr;
    QLabel* m_lblRelative = nullptr;  // the relative value, in large type
    QLabel* m_lblMinimum = nullptr;
    QLabel* m_lblMaximum = nullptr;
    QPushButton* m_btnResetHold = nullptr;
    QDoubleSpinBox* m_editUpper = nullptr;
    QDoubleSpinBox* m_editLower = nullptr;
    QCheckBox* m_chkLimits = nullptr;
    QLabel* m_lblVerdict = nullptr;  // PASS in green, FAIL in red
    QLabel* m_lblFailures = nullptr;
    QPushButton* m_btnClearFailures = nullptr;
};
