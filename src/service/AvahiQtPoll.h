// Avahi's poll interface on the Qt event loop of the thread that makes it: a watch is a pair
// of socket notifiers, a timeout a single-shot timer. So the Avahi client runs on the thread of
// the servers, without a thread of its own, and its callbacks come in turn with every other
// event there.
#pragma once

#include <avahi-common/watch.h>

#include <QObject>

class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* Api() const { return &m_api; }
    // The parent of the watches' notifiers and the timeouts' timers: whatever Avahi freed
    // while the event loop no longer ran is deleted with the poll.
    QObject* Owner() { return &m_owner; }

private:
    AvahiPoll m_api{};
    QObject m_owner;
};
