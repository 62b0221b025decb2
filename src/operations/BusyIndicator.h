// A small modal notice shown while a command waits for the unit. The window behind it keeps
// painting and answering the desktop, while the operator's input is held off until it goes:
// it is there from construction to destruction.
#pragma once

#include <QPointer>
#include <QString>

class QWidget;

class BusyIndicator {
public:
    BusyIndicator(QWidget* owner, const QString& text);
    ~BusyIndicator();
    BusyIndicator(const BusyIndicator&) = delete;
    BusyIndicator& operator=(const BusyIndicator&) = delete;

private:
    QPointer<QWidget> m_notice;
};
