/*
 * Lets Avahi run on Qt's event loop by filling its AvahiPoll table with functions built on socket
 * notifiers and timers. Avahi asks for a watch or timeout through the table, and gets back a
 * structure that it later updates and frees through the same table. When Qt reports a ready
 * descriptor or an elapsed timer, a lambda calls the callback stored in that structure. The
 * table's userdata leads back to the AvahiQtPoll object, whose Owner() becomes the parent of the
 * Qt objects.
 */
#include "service/AvahiQtPoll.h"

#include <sys/time.h>

#include <QSocketNotifier>
#include <QTimer>
#include <chrono>

// A watch on a descriptor; Avahi may free it (and its notifiers) from its own callback, so
// the notifiers are deleted later and never touched after the callback.
struct AvahiWatch {
    int fd = -1;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    // The last event delivered, or zero before the first one. It is not cleared after the
    // callback.
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
};

struct AvahiTimeout {
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace {

// Only the read and write bits have a notifier; other bits in the request have no effect.
void SetWatchEvents(AvahiWatch* watch, AvahiWatchEvent events)
{
    watch->readable->setEnabled((events & AVAHI_WATCH_IN) != 0);
    watch->writable->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

// The owner deletes its children when it goes away, so watches and timeouts must be freed before
// that: the free functions still use the notifier and timer pointers.
QObject* OwnerOf(const AvahiPoll* api)
{
    return static_cast<AvahiQtPoll*>(api->userdata)->Owner();
}

AvahiWatch* WatchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata)
{
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->readable = new QSocketNotifier(fd, QSocketNotifier::Read, OwnerOf(api));
    watch->writable = new QSocketNotifier(fd, QSocketNotifier::Write, OwnerOf(api));
    for (const auto& [notifier, event] :
         {std::pair{watch->readable, AVAHI_WATCH_IN}, std::pair{watch->writable, AVAHI_WATCH_OUT}}) {
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [watch, event = event] {
            // Stored before the call so that WatchGetEvents gives the right answer from inside the
            // callback. It holds a single direction, since each notifier reports its own.
            watch->happened = event;
            watch->callback(watch, watch->fd, event, watch->userdata);  // may free the watch
        });
    }
    // A new notifier starts enabled, so this also turns off the direction that was not asked for.
    SetWatchEvents(watch, events);
    return watch;
}

void WatchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    SetWatchEvents(watch, events);
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* watch)
{
    return watch->happened;
}

void WatchFree(AvahiWatch* watch)
{
    for (QSocketNotifier* notifier : {watch->readable, watch->writable}) {
        // This may be running inside the notifier's own signal, so the notifier cannot be deleted
        // on the spot. Disabling and disconnecting it first ensures that the lambda, which holds a
        // plain pointer to the watch, is not called again once the watch is deleted.
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }
    delete watch;
}

// Starts the timer for the absolute time `when` on the wall clock Avahi counts in; stops it
// for none.
void Arm(AvahiTimeout* timeout, const struct timeval* when)
{
    if (when == nullptr) {
        timeout->timer->stop();
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    // Adding 999 microseconds rounds up, so the timer is not set for too early a moment: 2500
    // microseconds ahead within the same second gives 3499 / 1000 = 3 milliseconds.
    const long long milliseconds = (static_cast<long long>(when->tv_sec) - now.tv_sec) * 1000 +
                                   (static_cast<long long>(when->tv_usec) - now.tv_usec + 999) / 1000;
    // A time already past becomes zero, and the callback then comes from the event loop and not
    // from within this call. Starting a running timer replaces its earlier deadline.
    timeout->timer->start(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
}

AvahiTimeout* TimeoutNew(const AvahiPoll* api, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(OwnerOf(api));
    // Fires once per arming; Avahi has to call TimeoutUpdate to have it fire again.
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer, [timeout] {
        timeout->callback(timeout, timeout->userdata);  // may free the timeout
    });
    Arm(timeout, when);
    return timeout;
}

void TimeoutUpdate(AvahiTimeout* timeout, const struct timeval* when)
{
    Arm(timeout, when);
}

void TimeoutFree(AvahiTimeout* timeout)
{
    // The same order as in WatchFree, because the timer's own signal may be what led here.
    timeout->timer->stop();
    timeout->timer->disconnect();
    timeout->timer->deleteLater();
    delete timeout;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll()
{
    // Avahi's functions receive only the table, and OwnerOf casts this pointer back. The object
    // must therefore stay at its address for as long as the table is in use.
    m_api.userdata = this;
    m_api.watch_new = WatchNew;
    m_api.watch_update = WatchUpdate;
    m_api.watch_get_events = WatchGetEvents;
    m_api.watch_free = WatchFree;
    m_api.timeout_new = TimeoutNew;
    m_api.timeout_update = TimeoutUpdate;
    m_api.timeout_free = TimeoutFree;
}
