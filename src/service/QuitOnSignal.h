// Ends the event loop when the process gets SIGINT or SIGTERM, and tells of SIGHUP, on which
// a logger opens its files again by name (logrotate moves a log away, then signals the
// program). The handler only writes the signal's number to a pipe, and the loop reads it:
// the program closes its clients and files in order and ends with status 0.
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
    // SIGINT or SIGTERM.
    void signalled();
    // SIGHUP: the log files are to be opened again.
    void hangUp();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_bReceived = false;
};
