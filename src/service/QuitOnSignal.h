// Ends the event loop when the process gets SIGINT or SIGTERM: the handler only writes a
// byte to a pipe, and the loop reads it and quits, so the program closes its clients and
// files in order and ends with status 0.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

    bool Received() const { return m_bReceived; }

signals:
    void signalled();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_bReceived = false;
};
