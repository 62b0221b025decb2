// A server's notices to the operator, through NoticeThrottle: a notice of one kind at most once
// per interval, the held-back ones told later with their count. For the notices a crowd of
// clients can set off (refused newcomers, connections closed to make room).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <string>

#include "measurement/NoticeThrottle.h"

class ThrottledNotices : public QObject {
    Q_OBJECT
public:
    explicit ThrottledNotices(QObject* parent = nullptr);

    void Tell(const std::string& kind, const QString& text);

signals:
    void notice(const QString& text);

private:
    NoticeThrottle m_throttle;
    QTimer m_due;  // tells the held-back ones once their interval has passed
};
