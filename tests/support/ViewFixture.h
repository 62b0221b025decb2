// A main view on a bench of simulated units, for tests: message boxes are recorded and
// answered, the selection of one of several units is answered in its dialog, and the view can
// be grabbed.
#pragma once

#include <QImage>
#include <QPixmap>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/MessageBoxes.h"
#include "platform/SimulatedBackend.h"
#include "support/EventLoopWait.h"

class CZantrelView;
class FollowedUnit;
class MeterBench;

class ViewFixture {
public:
    // The view's client size inside the 768 x 532 main window.
    static constexpr int kViewWidth = 768;
    static constexpr int kViewHeight = 465;

    explicit ViewFixture(std::vector<zantrel::SimulatedUnitConfig> units = {{}});
    ~ViewFixture();
    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    // Creates controls, starts the bench and follows a unit as the program does at start-up,
    // and waits (bounded) until the followed unit's connection has ended one way or the other.
    void Start();

    CZantrelView& View() { return *m_view; }
    MeterBench& Bench() { return *m_bench; }
    FollowedUnit& Followed() { return *m_followed; }
    // Waits until the followed unit is not connecting any more; true when it is connected.
    bool WaitUntilSettled(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    zantrel::SimulatedBackend& Backend() { return *m_backend; }
    std::shared_ptr<zantrel::SimulatedUnit> Unit(std::size_t index = 0);
    // The picture of the trace area that printing takes.
    std::unique_ptr<QPixmap>& Snapshot() { return m_snapshot; }

    bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
    {
        return ::WaitFor(cond, timeout);
    }
    void ProcessEvents(std::chrono::milliseconds duration) { ::ProcessEvents(duration); }
    // Paints the view (and its children) off-screen as the screen would show it.
    QImage Grab();
    // Closes the bench and destroys the view, as closing the program does.
    void Close();

    // Every message box shown, in order. Yes/No questions take their answer from
    // m_answers (front first), or No when it is empty.
    std::vector<MessageRequest> m_messages;
    std::deque<MessageAnswer> m_answers;
    // Log files the view was asked to open.
    std::vector<QString> m_openedFiles;

private:
    std::shared_ptr<zantrel::SimulatedBackend> m_backend;
    std::unique_ptr<MeterBench> m_bench;
    std::unique_ptr<FollowedUnit> m_followed;
    std::unique_ptr<QPixmap> m_snapshot;
    std::unique_ptr<CZantrelView> m_view;
    MessageHandler m_previousHandler;
};

// The texts of the unit's property and setup boxes, in the window's order: serial,
// calibration date, frequency range, resolution, firmware, frequency, cable loss.
std::vector<std::string> UnitBoxTexts(const CZantrelView& view);
// What those boxes show while no unit is connected.
inline const std::vector<std::string> kUnitBoxPlaceholders = {
    "XXXXXX", "XX-XX-XXXX", "XXX-XXXX", "X.X", "X.XX", "XXXX", "X.X"};
