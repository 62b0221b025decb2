/*
 * Passes each notice through the throttle, emitting it at once when allowed, while a one-second
 * timer emits those that have come due.
 */
#include "service/ThrottledNotices.h"

ThrottledNotices::ThrottledNotices(QObject* parent) : QObject(parent)
{
    m_due.setInterval(std::chrono::seconds(1));
    connect(&m_due, &QTimer::timeout, this, [this] {
        for (const std::string& line : m_throttle.TakeDue(NoticeThrottle::Clock::now()))
            emit notice(QString::fromStdString(line));
    });
}

void ThrottledNotices::Tell(const std::string& kind, const QString& text)
{
    // Started by the first notice, as nothing can be held back before it.
    if (!m_due.isActive()) m_due.start();
    if (const std::optional<std::string> line =
            m_throttle.Offer(kind, text.toStdString(), NoticeThrottle::Clock::now()))
        emit notice(QString::fromStdString(*line));
}
