// The meter bench: one session per attached unit, keyed by the serial number the device list
// gives, for every front end of the process to share. It follows the units as they arrive
// and leave, looking at the device list at most once a second, and gives each unit a
// channel number for the life of the process: 1, 2, ... in the order first seen (units found
// in one look in the order the system lists them). A unit that leaves keeps its session and
// its number, and gets both back when it returns.
//
// The bench owns the meter's state beside its sessions: what each channel adds to its unit's
// readings and what each calculation block makes of them, with the operations every front end
// changes them through (Operations()).
//
// The bench lives on the thread of its front ends; its sessions never wait there for a unit.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/DeviceDiscovery.h"
#include "session/MeterSession.h"

class MeterOperations;

class MeterBench : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDiscoveryInterval{1000};

    explicit MeterBench(QObject* parent = nullptr);
    // Closes every session (see Close).
    ~MeterBench() override;
    MeterBench(const MeterBench&) = delete;
    MeterBench& operator=(const MeterBench&) = delete;

    // Before Start: the bench takes only the unit with this serial number (empty: every
    // attached unit).
    void SetNamedSerial(const std::string& serial) { m_namedSerial = serial; }
    const std::string& NamedSerial() const { return m_namedSerial; }
    // Whether a unit whose connection failed (no answer, a setup it did not take) is opened
    // again at the next look. Unattended front ends want that; a window leaves it to the
    // operator, who is told.
    void SetRetryFailedUnits(bool retry) { m_bRetryFailed = retry; }

    // Looks at the device list now and then once a second. False when the list cannot be read
    // (the bench goes on looking).
    bool Start();
    // Closes every session, each waited for within its bounds, all at once.
    void Close();

    // Looks at the device list now: sessions for new units, connections for the units that
    // are not on line, and lets go of the units that have left. False when the list cannot
    // be read.
    bool Discover();
    // The meters of the last look, in the system's order (only the named one, if any).
    const std::vector<DeviceEntry>& Listing() const { return m_listing; }
    // Whether the last look could not read the device list.
    bool ListingFailed() const { return m_bListingFailed; }

    // The sessions in channel order.
    std::vector<MeterSession*> Sessions() const;
    // The session on a channel, or null.
    MeterSession* Channel(int channel) const;
    // The session of the unit listed under `entry`, or null.
    MeterSession* Find(const std::string& entry) const;

    // The meter's state and operations, shared by every front end.
    MeterOperations& Operations() const { return *m_operations; }

signals:
    // A unit was seen for the first time; its session exists (and is connecting).
    void sessionAdded(MeterSession* session);
    // The bench's own look once a second could not read the device list (told once per
    // failing stretch).
    void discoveryFailed();

private:
    void Look();

    std::string m_namedSerial;
    bool m_bRetryFailed = false;
    bool m_bListingFailed = false;
    bool m_bClosed = false;
    std::vector<std::unique_ptr<MeterSession>> m_sessions;  // in channel order
    std::vector<DeviceEntry> m_listing;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_lastLook{};
    // Made with the bench, before any session; a child of the bench, gone with it.
    MeterOperations* m_operations = nullptr;
};
