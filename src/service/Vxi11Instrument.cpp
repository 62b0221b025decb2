/*
 * Carries out the calls of VXI-11 clients on links, each with its own ScpiConversation. Written
 * bytes become messages in a queue, Advance runs them one after another, and their responses
 * gather in the link's output until a read takes them. A call that cannot be answered yet parks
 * its callback in the link's Waiting and starts the link's timer; progress, a timeout, an abort or
 * the removal of the link then answers it. Links and device locks live in two maps keyed by
 * number, and code that may run after a callback looks its link up again by number instead of
 * keeping a pointer.
 */
#include "service/Vxi11Instrument.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <deque>

#include "service/ScpiConversation.h"

using namespace vxi11;

namespace {

using Clock = std::chrono::steady_clock;

// A negative wait becomes 0 and one of five minutes becomes 60000 ms, so a client's number cannot
// hold a call open beyond the cap.
std::chrono::milliseconds Capped(std::chrono::milliseconds wait)
{
    return std::clamp(wait, std::chrono::milliseconds{0}, Vxi11Instrument::kLongestWait);
}

}  // namespace

// A call that waits: at most one per link, as a connection carries its calls one at a time.
struct Vxi11Instrument::Waiting {
    // A callback that is set is what marks a call as waiting. It is taken out of its slot before
    // it is called, so one call is answered once.
    std::function<void(ReadResult)> read;
    unsigned long requestSize = 0;
    long readFlags = 0;
    char termChar = '\n';

    std::function<void(Written)> write;
    std::string data;
    long writeFlags = 0;

    std::function<void(long)> lock;

    // MakeRoom asks this, so that a link with an unanswered call is not the one closed for a
    // newcomer.
    bool Any() const { return read || write || lock; }
};

struct Vxi11Instrument::Link {
    long id = 0;
    // Compared in Find on each call that names a link, and in CarrierGone to collect the links of
    // a closed connection.
    Carrier carrier = 0;
    int device = 0;
    std::unique_ptr<ScpiConversation> conversation;
    std::string input;                  // the message being written, not yet ended
    bool discarding = false;            // it grew too long: dropped up to its end
    std::deque<std::string> messages;   // written and ended, not yet carried out
    std::string output;                 // responses not yet read
    bool advancing = false;             // inside Advance: answers are picked up there
    Clock::time_point lastUsed;
    Waiting waiting;
    // A child of the instrument, not of the link, so Remove has to delete it.
    QTimer* timer = nullptr;            // ends the wait
};

// The instrument is kept by reference and handed on to each link's conversation, so it must
// outlive this object.
Vxi11Instrument::Vxi11Instrument(ScpiInstrument& instrument, QObject* parent)
    : QObject(parent), m_instrument(instrument)
{
}

// Defaulted here and not in the header because destroying the map needs the complete Link type.
Vxi11Instrument::~Vxi11Instrument() = default;

// Four letters and one to four digits: with three channels, "INST3" gives 3, while "inst4",
// "inst03" and "inst" give nothing. The channel count is asked on each call, so the answer follows
// the bench.
std::optional<int> Vxi11Instrument::DeviceOf(const std::string& name) const
{
    // "inst" and a number without sign or leading zero, in any case, as LAN instruments take it.
    if (name.size() < 5 || name.size() > 8) return std::nullopt;
    std::string prefix = name.substr(0, 4);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (prefix != "inst") return std::nullopt;
    const std::string digits = name.substr(4);
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    int device = -1;
    // from_chars stops at the first character that is no digit, so for "inst1x" `end` falls short
    // of the end and the name is refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), device);
    if (error != std::errc() || end != digits.data() + digits.size() || device < 0)
        return std::nullopt;
    if (device == 0) return 0;
    if (device > m_instrument.ChannelCount()) return std::nullopt;
    return device;
}

// The name and the lock are checked before room is made, so a request that fails on either closes
// nobody else's link. A lock asked for here is granted or refused at once, without waiting.
LinkCreated Vxi11Instrument::CreateLink(Carrier carrier, const std::string& device, bool lockDevice)
{
    const std::optional<int> found = DeviceOf(device);
    if (!found) return {kDeviceNotAccessible, 0, 0};
    if (lockDevice) {
        const auto lock = m_locks.find(*found);
        if (lock != m_locks.end()) return {kDeviceLockedByAnotherLink, 0, 0};
    }
    if (m_links.size() >= kMostLinks && !MakeRoom()) return {kOutOfResources, 0, 0};

    auto link = std::make_unique<Link>();
    // Numbers count up and are not handed out again after a link closes, so a stale number finds
    // no link instead of a newer one.
    link->id = m_nNextLink++;
    link->carrier = carrier;
    link->device = *found;
    link->conversation = std::make_unique<ScpiConversation>(m_instrument, *found);
    link->lastUsed = Clock::now();
    link->timer = new QTimer(this);
    link->timer->setSingleShot(true);
    const long id = link->id;
    // The timer holds the link's number, not its address, as the link may be gone when the timeout
    // is delivered.
    connect(link->timer, &QTimer::timeout, this, [this, id] {
        const auto owner = m_links.find(id);
        if (owner == m_links.end()) return;
        Link& waiting = *owner->second;
        // One timer serves all three kinds of wait: a lock that runs out answers 11, a read or
        // write 15.
        EndWait(waiting, waiting.waiting.lock ? kDeviceLockedByAnotherLink : kIoTimeout);
    });
    if (lockDevice) m_locks[*found] = id;
    m_links.emplace(id, std::move(link));
    return {kNoError, id, kMaxReceiveSize};
}

// Looks for the link unused the longest among those with no waiting call. With all 128 taken, one
// idle for 25 s is closed and the newcomer admitted; if the idlest has rested only 4 s, or every
// link is waiting, the newcomer is refused.
bool Vxi11Instrument::MakeRoom()
{
    const auto now = Clock::now();
    auto idlest = m_links.end();
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if (it->second->waiting.Any()) continue;
        if (idlest == m_links.end() || it->second->lastUsed < idlest->second->lastUsed) idlest = it;
    }
    if (idlest == m_links.end() || now - idlest->second->lastUsed < kReplaceableAfter) {
        emit notice(QStringLiteral("all %1 VXI-11 links are in use: a new link was refused")
                        .arg(kMostLinks));
        return false;
    }
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - idlest->second->lastUsed);
    emit notice(QStringLiteral("all %1 VXI-11 links are in use: closed link %2, idle for %3 s, "
                               "to admit a new one")
                    .arg(kMostLinks)
                    .arg(idlest->first)
                    .arg(idle.count()));
    Remove(idlest->first);
    return true;
}

// Gives the link or sets `error`, and the caller must stop on null. Success also renews lastUsed,
// so even a call then refused because of a lock keeps the link from counting as idle.
Vxi11Instrument::Link* Vxi11Instrument::Find(Carrier carrier, long link, long& error)
{
    const auto found = m_links.find(link);
    // A link is its creator's: another connection naming its number gets nothing.
    if (found == m_links.end() || found->second->carrier != carrier) {
        error = kInvalidLinkIdentifier;
        return nullptr;
    }
    found->second->lastUsed = Clock::now();
    error = kNoError;
    return found->second.get();
}

// Locks are held per device number: a link's own lock does not stop it, and a lock on inst0 does
// not concern links to inst1.
bool Vxi11Instrument::LockedByOther(const Link& link) const
{
    const auto lock = m_locks.find(link.device);
    return lock != m_locks.end() && lock->second != link.id;
}

// `done` may run before this returns. The call is parked first and then tried, so an immediate and
// a delayed write take the same path; the timer starts only if the callback is still there.
void Vxi11Instrument::Write(Carrier carrier, long linkId, const std::string& data, long flags,
                            std::chrono::milliseconds ioTimeout, std::function<void(Written)> done)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return done({error, 0});
    if (LockedByOther(*link)) return done({kDeviceLockedByAnotherLink, 0});
    if (data.size() > kMaxReceiveSize) return done({kParameterError, 0});
    link->waiting.write = std::move(done);
    link->waiting.data = data;
    link->waiting.writeFlags = flags;
    TryWaitingWrite(*link);
    if (link->waiting.write) link->timer->start(Capped(ioTimeout));
}

void Vxi11Instrument::TryWaitingWrite(Link& link)
{
    // The previous message is still carried out: the write waits for it.
    if (!link.waiting.write || link.conversation->Busy() || !link.messages.empty()) return;
    std::function<void(Written)> done = std::move(link.waiting.write);
    // Emptied before `done` is called, so the slot is free for the next call. A moved-from
    // std::function has no specified state, hence the explicit null.
    link.waiting.write = nullptr;
    link.timer->stop();
    const std::string data = std::move(link.waiting.data);
    link.waiting.data.clear();

    // A new message drops a response nobody read.
    if (!link.output.empty()) {
        // Nothing is running or queued at this point, so what is left in the output belongs to an
        // earlier message, and the conversation is told that its response was lost.
        link.output.clear();
        link.conversation->QueryInterrupted();
    }
    // The state carries over between writes: "A\nB" without END queues A and keeps B, and a
    // following "C\n" completes the message BC.
    for (const char byte : data) {
        if (byte == '\n') {
            if (!link.discarding && !link.input.empty()) link.messages.push_back(link.input);
            link.input.clear();
            link.discarding = false;
            continue;
        }
        if (link.discarding) continue;
        // The 4097th byte of a message trips this. The conversation is told once, and `discarding`
        // then swallows the rest up to LF or END, so the tail is not run as a message of its own.
        if (link.input.size() >= kLongestMessage) {
            link.input.clear();
            link.discarding = true;
            link.conversation->MessageTooLong();
            continue;
        }
        link.input.push_back(byte);
    }
    // END closes a message that has no LF. If the data ended in LF, the input is already empty and
    // nothing is queued twice.
    if (link.waiting.writeFlags & kEnd) {
        std::string message = std::move(link.input);
        link.input.clear();
        if (!message.empty() && message.back() == '\r') message.pop_back();
        if (!link.discarding && !message.empty()) link.messages.push_back(std::move(message));
        link.discarding = false;
    }
    // Messages cut at LF still carry the CR of a CR LF ending; it is taken off here.
    for (std::string& message : link.messages)
        if (!message.empty() && message.back() == '\r') message.pop_back();
    // The callback may lead to the link's removal, so the number is noted before and looked up
    // after. The client is answered before its messages run, and a query's result waits for a
    // read.
    const long id = link.id;
    done({kNoError, static_cast<unsigned long>(data.size())});
    if (const auto still = m_links.find(id); still != m_links.end()) Advance(*still->second);
}

// Runs queued messages until none is left or one stays busy. It is called after a write and again
// for each later answer, which is how the rest of the queue gets its turn.
void Vxi11Instrument::Advance(Link& link)
{
    const long id = link.id;
    // A response given while Run is still on the stack is only appended, and the loop carries on;
    // without the flag it would enter Advance again from inside itself.
    link.advancing = true;
    while (!link.conversation->Busy() && !link.messages.empty()) {
        const std::string message = std::move(link.messages.front());
        link.messages.pop_front();
        link.conversation->Run(message, [this, id](const std::string& response) {
            const auto owner = m_links.find(id);
            if (owner == m_links.end()) return;
            owner->second->output += response;
            // The unit answered later: carry on with the link's messages and waits.
            if (!owner->second->advancing) Respond(id);
        });
    }
    link.advancing = false;
    // The read comes first, because a write let through drops the output the read is waiting for.
    TryWaitingRead(link);
    TryWaitingWrite(link);
}

void Vxi11Instrument::Respond(long linkId)
{
    const auto found = m_links.find(linkId);
    if (found != m_links.end()) Advance(*found->second);
}

// Parked, tried and timed like Write. With a timeout of 0 and nothing to return, the answer still
// comes from the timer, on a later turn of the event loop.
void Vxi11Instrument::Read(Carrier carrier, long linkId, unsigned long requestSize, long flags,
                           char termChar, std::chrono::milliseconds ioTimeout,
                           std::function<void(ReadResult)> done)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return done({error, 0, {}});
    if (LockedByOther(*link)) return done({kDeviceLockedByAnotherLink, 0, {}});
    link->waiting.read = std::move(done);
    link->waiting.requestSize = requestSize;
    link->waiting.readFlags = flags;
    link->waiting.termChar = termChar;
    TryWaitingRead(*link);
    if (link->waiting.read) link->timer->start(Capped(ioTimeout));
}

// Hands out at most requestSize bytes and leaves the rest for the next read. Ten bytes read four
// at a time come as 4, 4 and 2: the first two with the request count as the reason, the last with
// END.
void Vxi11Instrument::TryWaitingRead(Link& link)
{
    if (!link.waiting.read || link.output.empty()) return;
    std::function<void(ReadResult)> done = std::move(link.waiting.read);
    link.waiting.read = nullptr;
    link.timer->stop();

    ReadResult result;
    std::size_t size = std::min<std::size_t>(link.output.size(), link.waiting.requestSize);
    // A termination character counts only within the requested size: found at index 3 of a request
    // for 10, it cuts the piece to 4 bytes, itself included.
    if (link.waiting.readFlags & kTermCharSet) {
        const std::size_t term = link.output.find(link.waiting.termChar);
        if (term != std::string::npos && term < size) {
            size = term + 1;
            result.reason |= kReasonTermChar;
        }
    }
    result.data = link.output.substr(0, size);
    link.output.erase(0, size);
    // END with the last byte of what the instrument had to say.
    if (link.output.empty() && !link.conversation->Busy() && link.messages.empty())
        result.reason |= kReasonEnd;
    else if (size == link.waiting.requestSize)
        result.reason |= kReasonRequestCount;
    done(std::move(result));
}

// Answered at once even while a message is being carried out, so a client can poll the status
// during a long measurement.
StatusByteResult Vxi11Instrument::ReadStatusByte(Carrier carrier, long linkId)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return {error, 0};
    if (LockedByOther(*link)) return {kDeviceLockedByAnotherLink, 0};
    return {kNoError, static_cast<unsigned char>(link->conversation->StatusByte())};
}

// Besides the queue and the output, the half-written input and its `discarding` state go too, so
// the next write starts a fresh message. A lock held by the link stays.
long Vxi11Instrument::Clear(Carrier carrier, long linkId)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return error;
    if (LockedByOther(*link)) return kDeviceLockedByAnotherLink;
    link->conversation->Abandon();
    link->input.clear();
    link->discarding = false;
    link->messages.clear();
    link->output.clear();
    return kNoError;
}

long Vxi11Instrument::Trigger(Carrier carrier, long linkId)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return error;
    return LockedByOther(*link) ? kDeviceLockedByAnotherLink : kNoError;
}

// Find is called for its check of the link and its renewal of lastUsed; locks are not looked at.
long Vxi11Instrument::RemoteOrLocal(Carrier carrier, long linkId)
{
    long error = kNoError;
    Find(carrier, linkId, error);
    return error;
}

// Locking again from the link that holds the lock succeeds. Otherwise the call waits only with
// kWaitLock and a timeout above 0, until TryWaitingLocks or the timer answers it.
void Vxi11Instrument::Lock(Carrier carrier, long linkId, long flags,
                           std::chrono::milliseconds lockTimeout, std::function<void(long)> done)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return done(error);
    if (!LockedByOther(*link)) {
        m_locks[link->device] = link->id;
        return done(kNoError);
    }
    if (!(flags & kWaitLock) || lockTimeout.count() <= 0) return done(kDeviceLockedByAnotherLink);
    link->waiting.lock = std::move(done);
    link->timer->start(Capped(lockTimeout));
}

long Vxi11Instrument::Unlock(Carrier carrier, long linkId)
{
    long error = kNoError;
    Link* link = Find(carrier, linkId, error);
    if (!link) return error;
    const auto lock = m_locks.find(link->device);
    if (lock == m_locks.end() || lock->second != link->id) return kNoLockHeldByThisLink;
    m_locks.erase(lock);
    TryWaitingLocks();
    return kNoError;
}

// Goes through the links by number, so if links 3 and 7 both wait for inst1, link 3 gets it. The
// lock is entered in the map at once, so 7 then sees it taken and goes on waiting.
void Vxi11Instrument::TryWaitingLocks()
{
    for (auto& [id, link] : m_links) {
        if (!link->waiting.lock || LockedByOther(*link)) continue;
        m_locks[link->device] = id;
        std::function<void(long)> done = std::move(link->waiting.lock);
        link->waiting.lock = nullptr;
        link->timer->stop();
        done(kNoError);
    }
}

long Vxi11Instrument::DestroyLink(Carrier carrier, long linkId)
{
    long error = kNoError;
    if (!Find(carrier, linkId, error)) return error;
    Remove(linkId);
    return kNoError;
}

// Takes no carrier, since the abort comes over another connection than the link's. A waiting lock
// ends as well, and a link with nothing waiting still gives kNoError.
long Vxi11Instrument::Abort(long linkId)
{
    const auto found = m_links.find(linkId);
    if (found == m_links.end()) return kInvalidLinkIdentifier;
    EndWait(*found->second, kAbort);
    return kNoError;
}

// The whole wait is moved out and reset before a callback runs, so the link is ready for another
// call by then.
void Vxi11Instrument::EndWait(Link& link, long error)
{
    link.timer->stop();
    Waiting waiting = std::move(link.waiting);
    link.waiting = Waiting{};
    if (waiting.read) waiting.read({error, 0, {}});
    if (waiting.write) waiting.write({error, 0});
    if (waiting.lock) waiting.lock(error);
}

void Vxi11Instrument::CarrierGone(Carrier carrier)
{
    // The numbers are collected first because Remove erases from the map this loop walks.
    std::vector<long> gone;
    for (const auto& [id, link] : m_links)
        if (link->carrier == carrier) gone.push_back(id);
    for (const long id : gone) Remove(id);
}

// The link leaves the map before its waiting call is answered, so whatever that callback sets off
// no longer finds it. An unknown number is ignored.
void Vxi11Instrument::Remove(long linkId)
{
    const auto found = m_links.find(linkId);
    if (found == m_links.end()) return;
    std::unique_ptr<Link> link = std::move(found->second);
    m_links.erase(found);
    // A call still waiting gets its answer: the connection may still be there.
    Waiting waiting = std::move(link->waiting);
    if (waiting.read) waiting.read({kInvalidLinkIdentifier, 0, {}});
    if (waiting.write) waiting.write({kInvalidLinkIdentifier, 0});
    if (waiting.lock) waiting.lock(kInvalidLinkIdentifier);
    link->timer->stop();
    // Deleted later, not here, since the removal may have been set off from the timer's own
    // timeout.
    link->timer->deleteLater();
    bool unlocked = false;
    for (auto lock = m_locks.begin(); lock != m_locks.end();) {
        if (lock->second == linkId) {
            lock = m_locks.erase(lock);
            unlocked = true;
        } else {
            ++lock;
        }
    }
    // Done last, when the removed link can no longer be given the lock it has just released.
    if (unlocked) TryWaitingLocks();
}
