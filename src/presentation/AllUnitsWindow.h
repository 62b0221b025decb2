// "All Units": every unit of the bench at a glance, one row each with its channel, serial
// number, state, frequency, present power, temperature and battery and a sparkline of its
// last minute of power, and below the rows a math row that works out one function of two
// units' present powers. A window of its own beside the main window, not modal. "Show in
// Main Window" (or a double click on a row) makes the main window follow that unit.
//
// The rows follow the sessions' signals, but are worked out at most kMostRefreshesPerSecond
// times a second whatever the units' reading rates, and only while the window is shown. A
// row whose reading stops being present, or whose sparkline has to move on, is worked out
// again when that happens, without a reading to prompt it. The rows of units that left stay,
// greyed, until Remove Gone Units; a unit that comes back then gets its row back.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <vector>

#include "presentation/MathRowText.h"
#include "presentation/UnitTable.h"

class FollowedUnit;
class MeterBench;
class MeterSession;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

class CAllUnitsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMostRefreshesPerSecond = 10;
    // How far back the sparklines reach.
    static constexpr std::chrono::seconds kSparklineSpan{60};

    // `followed` is the unit the main window follows, and its bench the units shown; both
    // must outlive the window.
    explicit CAllUnitsWindow(FollowedUnit& followed, QWidget* parent = nullptr);

    // ---- Commands ----
    // Makes the main window follow the selected unit.
    void OnShowInMainWindow();
    // Takes away the rows of the units that have left.
    void OnRemoveGoneUnits();
    // Chooses the math row's units by channel and its function.
    void SetMath(int channelA, int channelB, MathRowFunction function);

    // ---- What the window shows, for tests; its table is the child named "unitTable" ----
    const std::vector<UnitTableRow>& Rows() const { return m_table->Rows(); }
    QString MathText() const;
    // The units the math row's lists offer, by channel, in their order.
    std::vector<int> MathChannels() const;
    // How often the rows were worked out so far.
    int RefreshCount() const { return m_nRefreshes; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Watch(MeterSession* session);
    void AddMathChannel(const MeterSession& session);
    // Asks for the rows to be worked out, paced to kMostRefreshesPerSecond.
    void RequestRefresh();
    // Works out the rows and the math row now, and when to look again without a signal.
    void Refresh();
    void ShowMath();
    void UpdateButtons();

    FollowedUnit& m_followed;
    MeterBench& m_bench;
    // Units whose rows the operator took away while they were gone.
    std::vector<const MeterSession*> m_removed;

    CUnitTable* m_table = nullptr;
    QScrollArea* m_scroll = nullptr;
    QComboBox* m_mathA = nullptr;
    QComboBox* m_mathB = nullptr;
    QComboBox* m_mathFunction = nullptr;
    QLabel* m_mathResult = nullptr;
    QPushButton* m_showButton = nullptr;
    QPushButton* m_removeGoneButton = nullptr;
    bool m_bMathBChosen = false;  // the operator chose B: a new unit leaves it alone

    QTimer m_paceTimer;    // a refresh asked for within a pacing interval of the last
    QTimer m_ageTimer;     // the next moment a row changes without a signal
    QElapsedTimer m_sinceRefresh;
    int m_nRefreshes = 0;
};
