// The command lines of the unattended front ends:
//   zantrel-probe serve [--serial SERIAL | --all] [--listen HOST:PORT] [--http [HOST:]PORT]
//                       [--advertise] [--vxi11] [--log FILE --every SECONDS [--csv] [ROTATION]]
//                       [--state DIR]
//   zantrel-probe log [--serial SERIAL | --all] --every SECONDS [--csv] [ROTATION]
//                     [--state DIR] FILE
// with ROTATION: --rotate daily|SIZE (or both, as two --rotate) [--keep N] [--compress].
// --all takes every attached unit, on channels 1, 2, ...; its log has a column pair per unit
// and is comma-separated only, so it needs --csv.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include "measurement/LogRotation.h"

struct ServiceOptions {
    bool serve = false;  // the SCPI server; else the logger alone
    QString serial;      // empty: the only attached unit (or every unit, with `all`)
    bool all = false;    // every attached unit, now and later
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 5025;  // the instrument socket port; 0: any free one
    // The HTTP front end (metrics, the units as JSON, the LXI identification, the live page);
    // off unless asked for.
    bool http = false;
    QHostAddress httpAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 httpPort = 0;
    // Whether the units and the HTTP front end are published by DNS-SD even on a loopback
    // address (they always are when the SCPI server listens on another address).
    bool advertise = false;
    // Whether VXI-11 is served beside the socket even on a loopback address (it always is
    // when the SCPI server listens on another address).
    bool vxi11 = false;
    // Where each unit's measurement functions are remembered; empty: nowhere (every channel
    // starts with the defaults).
    QString statePath;
    QString logPath;      // empty: no logging
    int periodMs = 0;
    bool csv = false;
    // When the log begins a new file, how many it keeps, whether it compresses them.
    LogRotation rotation;
};

struct ParsedService {
    bool run = true;  // false: print and end with exitCode
    int exitCode = 0;
    QString output;  // for standard output (help)
    QString errors;  // for standard error (what is wrong, and the usage)
    ServiceOptions options;
};

inline constexpr double kShortestLogPeriodSeconds = 0.1;
inline constexpr double kLongestLogPeriodSeconds = 86400.0;
// A smaller limit is taken for a forgotten unit ("--rotate 10" for 10M).
inline constexpr std::uint64_t kSmallestRotationBytes = 1024;
inline constexpr int kMostKeptLogFiles = 100000;

// `arguments` start with the program and the subcommand ("serve" or "log").
ParsedService ParseServiceCommandLine(const QStringList& arguments);

// "127.0.0.1:5025", "[::1]:5025", "localhost:0"; false when it is no address and port.
bool ParseListenAddress(const QString& text, QHostAddress& address, quint16& port);

// Whether the server serves VXI-11: asked for, or listening beyond loopback.
bool ServesVxi11(const ServiceOptions& options);

// Whether the server publishes its units by DNS-SD: asked for, or listening beyond loopback.
bool AdvertisesUnits(const ServiceOptions& options);
