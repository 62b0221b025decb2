// Measures, for the whole-process benchmark, how long a reading that changes the display
// takes from entering the program to the screen. It is on only when ZANTREL_LATENCY_LOG
// names a file; it then writes one line per repaint: the microseconds from the arrival of the
// oldest reading that repaint shows to the moment the display server has the new pixels.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

class QWidget;

class LatencyProbe : public QObject {
public:
    // A probe on `view` when the environment asks for one, else null.
    static std::unique_ptr<LatencyProbe> FromEnvironment(QWidget& view);
    ~LatencyProbe() override;

    // A reading that arrived at `arrival` changed what the view shows.
    void ReadingShown(std::chrono::steady_clock::time_point arrival);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LatencyProbe(QWidget& view, std::FILE* log);
    void Flushed();

    std::FILE* m_log;
    std::optional<std::chrono::steady_clock::time_point> m_oldestPending;
    bool m_bFlushPending = false;
};
