// The documents the HTTP front end describes the units with: the units as JSON for scripts,
// and the LXI identification of the instrument. Every text that comes from a unit or a port
// (a serial number may be a port's path, holding any character) is escaped by the writer of
// its format.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "session/MeterOperations.h"

// A JSON array, one object per channel in channel order: channel, serial, model, firmware,
// connected, frequency_hz (once the unit has told it), and only with a present reading
// power_dbm, power_w, temperature_c, battery and time_utc.
QByteArray UnitsJson(const std::vector<ChannelStatus>& channels);

// Where the instrument is reached, as its identification gives it.
struct InstrumentAddress {
    QString host;  // a name or an address; an IPv6 address without brackets
    quint16 scpiPort = 0;
    quint16 httpPort = 0;
    bool vxi11 = false;  // VXI-11 is served on the host too (its inst0 is listed first)
};

// The LXI identification document (root LXIDevice) of the unit on the first channel, or of
// the unit the server waits for (`namedSerial`) before any is attached.
QByteArray LxiIdentification(const std::vector<ChannelStatus>& channels,
                             const std::string& namedSerial, const InstrumentAddress& address);

// A host as it stands in a URL or an instrument address: an IPv6 address in brackets.
QString HostInUrl(const QString& host);
