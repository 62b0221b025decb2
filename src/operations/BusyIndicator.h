// A small modal notice shown while a command waits for the unit. The window behind it keeps
// painting and answering the desktop, while the operator's input is held off until it goes.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>

class QWidget;

class BusyIndicator {
public:
    BusyIndicator(QWidget* owner, const QString& text);
    ~BusyIndicator();
    BusyIndicator(const BusyIndicator&) = delete;
    BusyIndicator& operator=(const BusyIndicator&) = delete;

    // Runs the event loop for about one slice.
    void Pump(std::chrono::milliseconds slice);

private:
    QPointer<QWidget> m_notice;
};
