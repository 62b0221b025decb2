/*
 * Polls the system's device list on a timer and turns it into a growing row of sessions, one for
 * each serial number met. The timer calls Look, which leaves the work to Discover: read, filter,
 * drop duplicates, then create, connect or let go of sessions. No session is removed while the
 * bench lives, so its place in m_sessions fixes its channel number. Close stops the timer and
 * makes Discover refuse.
 */
#include "session/MeterBench.h"

#include <algorithm>

#include "session/MeterOperations.h"

MeterBench::MeterBench(QObject* parent) : QObject(parent), m_operations(new MeterOperations(*this))
{
    m_timer.setInterval(kDiscoveryInterval);
    connect(&m_timer, &QTimer::timeout, this, &MeterBench::Look);
}

MeterBench::~MeterBench()
{
    Close();
}

bool MeterBench::Start()
{
    const bool listed = Discover();
    m_timer.start();
    return listed;
}

void MeterBench::Close()
{
    if (m_bClosed) return;
    // Set before the sessions are asked to end: Discover tests it, so a look made during the waits
    // opens nothing.
    m_bClosed = true;
    m_timer.stop();
    // Every conversation is asked to end first, so the sessions' bounded waits overlap.
    for (const auto& session : m_sessions) session->BeginClose();
    for (const auto& session : m_sessions) session->Close();
}

// Ticks come about 1000 ms apart and the threshold is 500 ms, so a slightly early tick still
// looks, while one 300 ms after an explicit Discover does not.
void MeterBench::Look()
{
    // An explicit look (Connect Units) within the last second stands for this one.
    if (std::chrono::steady_clock::now() - m_lastLook < kDiscoveryInterval / 2) return;
    // Read first, because Discover overwrites the flag; the signal goes out only when a good
    // listing turns into a failing one.
    const bool wasFailing = m_bListingFailed;
    if (!Discover() && !wasFailing) emit discoveryFailed();
}

bool MeterBench::Discover()
{
    if (m_bClosed) return false;
    m_lastLook = std::chrono::steady_clock::now();
    int count = 0;
    std::vector<DeviceEntry> entries;
    m_bListingFailed = !EnumerateDevices(count, entries);
    // An unreadable list says nothing about the units: m_listing and the sessions stay as they
    // were, and none is let go.
    if (m_bListingFailed) return false;
    std::erase_if(entries, [this](const DeviceEntry& entry) {
        return !IsMeter(entry) ||
               (!m_namedSerial.empty() && entry.m_strSerialNumber != m_namedSerial);
    });
    // The same unit listed twice (a USB port also named in ZANTREL_PORTS) is one unit.
    std::vector<DeviceEntry> listing;
    for (DeviceEntry& entry : entries) {
        const bool seen = std::any_of(listing.begin(), listing.end(), [&](const DeviceEntry& e) {
            return e.m_strSerialNumber == entry.m_strSerialNumber;
        });
        if (!seen) listing.push_back(std::move(entry));
    }
    m_listing = std::move(listing);

    for (const DeviceEntry& entry : m_listing) {
        MeterSession* session = Find(entry.m_strSerialNumber);
        if (session == nullptr) {
            // With two sessions held, the next unit gets channel 3 and index 2, which is where
            // Channel(3) looks.
            const int channel = static_cast<int>(m_sessions.size()) + 1;
            m_sessions.push_back(
                std::make_unique<MeterSession>(entry.m_strSerialNumber, channel, this));
            session = m_sessions.back().get();
            // Emitted before Connect below, so MeterOperations::Watch has handed over the
            // correction and made its connections before the unit is opened.
            emit sessionAdded(session);
        }
        switch (session->State().link) {
            case UnitLink::Absent:
            case UnitLink::Gone:
            case UnitLink::InUse:
                session->Connect(kAutomaticOrigin);
                break;
            case UnitLink::Failed:
                if (m_bRetryFailed) session->Connect(kAutomaticOrigin);
                break;
            case UnitLink::Opening:
            case UnitLink::Connected:
            case UnitLink::Silent:
                break;
        }
    }
    for (const auto& session : m_sessions) {
        const bool listed = std::any_of(m_listing.begin(), m_listing.end(), [&](const DeviceEntry& e) {
            return e.m_strSerialNumber == session->Entry();
        });
        if (!listed) session->LetGo();
    }
    return true;
}

std::vector<MeterSession*> MeterBench::Sessions() const
{
    std::vector<MeterSession*> sessions;
    for (const auto& session : m_sessions) sessions.push_back(session.get());
    return sessions;
}

MeterSession* MeterBench::Channel(int channel) const
{
    if (channel < 1 || channel > static_cast<int>(m_sessions.size())) return nullptr;
    return m_sessions[static_cast<std::size_t>(channel - 1)].get();
}

MeterSession* MeterBench::Find(const std::string& entry) const
{
    for (const auto& session : m_sessions)
        if (session->Entry() == entry) return session.get();
    return nullptr;
}
