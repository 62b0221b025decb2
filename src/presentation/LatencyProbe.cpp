#include "presentation/LatencyProbe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

std::unique_ptr<LatencyProbe> LatencyProbe::FromEnvironment(QWidget& view)
{
    const QByteArray path = qgetenv("ZANTREL_LATENCY_LOG");
    if (path.isEmpty()) return nullptr;
    std::FILE* log = std::fopen(path.constData(), "w");
    if (!log) return nullptr;
    return std::unique_ptr<LatencyProbe>(new LatencyProbe(view, log));
}

LatencyProbe::LatencyProbe(QWidget& view, std::FILE* log) : m_log(log)
{
    view.installEventFilter(this);
}

LatencyProbe::~LatencyProbe()
{
    std::fclose(m_log);
}

void LatencyProbe::ReadingShown(std::chrono::steady_clock::time_point arrival)
{
    if (!m_oldestPending) m_oldestPending = arrival;
}

bool LatencyProbe::eventFilter(QObject*, QEvent* event)
{
    // The paint runs inside the window's update, which then hands the pixels to the display
    // server; a zero timer comes after both.
    if (event->type() == QEvent::Paint && m_oldestPending && !m_bFlushPending) {
        m_bFlushPending = true;
        QTimer::singleShot(0, this, &LatencyProbe::Flushed);
    }
    return false;
}

void LatencyProbe::Flushed()
{
    m_bFlushPending = false;
    if (!m_oldestPending) return;
    // A round trip: the server has processed the new pixels when it answers.
    QGuiApplication::sync();
    const auto latency = std::chrono::steady_clock::now() - *m_oldestPending;
    m_oldestPending.reset();
    std::fprintf(m_log, "%lld\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::microseconds>(latency).count()));
    std::fflush(m_log);
}
