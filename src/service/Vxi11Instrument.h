// The meter as a VXI-11 instrument: the links of the core channel and what each carries.
// A link is opened to a device: "inst0" is the whole bench as the SCPI socket serves it,
// "inst<n>" is channel n alone (its headers without a suffix name channel n). Each link is a
// SCPI client of its own (one conversation, one error queue); its written bytes are cut into
// program messages at LF or at a write with END, and the response message of a query waits
// for device_read, which returns it in pieces of the client's size, END on the last byte.
// A read with nothing to return waits for the response under way (a MEAS? waits for a
// reading) until the client's I/O timeout; a write while the link's previous message is still
// carried out waits the same way. Waiting never holds up another link: the caller gets the
// result through a callback, now or later.
//
// What a client can cost is bounded: kMostLinks links at once (a newcomer may replace the link
// idle the longest once it has been idle kReplaceableAfter, else create_link is refused with
// "out of resources"), a message of at most kLongestMessage bytes (a longer one is dropped
// with -223), one response message held per link (a new message drops an unread one with
// -410), and every wait capped at kLongestWait whatever timeout the client asks for.
//
// The results are the protocol's numbers in plain C++ values; the server puts them on the
// wire. Qt Core for the timers of the waits.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "service/ScpiInstrument.h"

class QTimer;

namespace vxi11 {

// The protocol's error codes (what a call's `error` field carries).
enum ErrorCode : long {
    kNoError = 0,
    kSyntaxError = 1,
    kDeviceNotAccessible = 3,
    kInvalidLinkIdentifier = 4,
    kParameterError = 5,
    kChannelNotEstablished = 6,
    kOperationNotSupported = 8,
    kOutOfResources = 9,
    kDeviceLockedByAnotherLink = 11,
    kNoLockHeldByThisLink = 12,
    kIoTimeout = 15,
    kIoError = 17,
    kAbort = 23,
};

// Flags of write, read, lock and the generic calls.
inline constexpr long kWaitLock = 0x01;
inline constexpr long kEnd = 0x08;
inline constexpr long kTermCharSet = 0x80;

// Why a read ended (its `reason`, bits).
inline constexpr long kReasonRequestCount = 0x01;
inline constexpr long kReasonTermChar = 0x02;
inline constexpr long kReasonEnd = 0x04;

struct LinkCreated {
    long error = kNoError;
    long link = 0;
    unsigned long maxReceiveSize = 0;
};
struct Written {
    long error = kNoError;
    unsigned long size = 0;
};
struct ReadResult {
    long error = kNoError;
    long reason = 0;
    std::string data;
};
struct StatusByteResult {
    long error = kNoError;
    unsigned char statusByte = 0;
};

}  // namespace vxi11

class Vxi11Instrument : public QObject {
    Q_OBJECT
public:
    // The carrier a link came on (a connection of the RPC server); links end with it.
    using Carrier = std::uint64_t;

    static constexpr std::size_t kMostLinks = 128;
    static constexpr std::chrono::seconds kReplaceableAfter{10};
    static constexpr std::size_t kLongestMessage = 4096;
    // The most data one device_write may carry (told to the client at create_link).
    static constexpr unsigned long kMaxReceiveSize = 16384;
    static constexpr std::chrono::milliseconds kLongestWait{60000};

    explicit Vxi11Instrument(ScpiInstrument& instrument, QObject* parent = nullptr);
    ~Vxi11Instrument() override;

    // The device names this instrument answers to: "inst0", and "inst<n>" for each channel.
    // 0 for the whole bench, n for channel n; nullopt for any other name.
    std::optional<int> DeviceOf(const std::string& name) const;

    vxi11::LinkCreated CreateLink(Carrier carrier, const std::string& device, bool lockDevice);
    void Write(Carrier carrier, long link, const std::string& data, long flags,
               std::chrono::milliseconds ioTimeout, std::function<void(vxi11::Written)> done);
    void Read(Carrier carrier, long link, unsigned long requestSize, long flags, char termChar,
              std::chrono::milliseconds ioTimeout, std::function<void(vxi11::ReadResult)> done);
    vxi11::StatusByteResult ReadStatusByte(Carrier carrier, long link);
    // The link's unfinished input, its unread response and the message under way are dropped.
    long Clear(Carrier carrier, long link);
    // Readings are taken all the time: a trigger has nothing to start.
    long Trigger(Carrier carrier, long link);
    // A LAN instrument has no front panel to lock out: accepted, nothing changes.
    long RemoteOrLocal(Carrier carrier, long link);
    void Lock(Carrier carrier, long link, long flags, std::chrono::milliseconds lockTimeout,
              std::function<void(long error)> done);
    long Unlock(Carrier carrier, long link);
    long DestroyLink(Carrier carrier, long link);
    // From the abort channel (any connection): the link's waiting write or read ends with
    // kAbort.
    long Abort(long link);
    // Every link of a carrier that has gone.
    void CarrierGone(Carrier carrier);

    std::size_t LinkCount() const { return m_links.size(); }

signals:
    // Something the operator should know, as one line (a link replaced to make room).
    void notice(const QString& text);

private:
    struct Link;
    struct Waiting;

    Link* Find(Carrier carrier, long link, long& error);
    bool LockedByOther(const Link& link) const;
    bool MakeRoom();
    // Cuts the link's input into messages and carries them out while it can.
    void Advance(Link& link);
    void Respond(long linkId);
    void TryWaitingRead(Link& link);
    void TryWaitingWrite(Link& link);
    void TryWaitingLocks();
    void EndWait(Link& link, long error);
    void Remove(long linkId);

    ScpiInstrument& m_instrument;
    std::map<long, std::unique_ptr<Link>> m_links;
    long m_nNextLink = 1;
    // The device a link holds locked, by device: the link.
    std::map<int, long> m_locks;
};
