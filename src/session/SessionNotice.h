// What the session has to tell the operator: the outcome of an action or a question that
// needs an answer. The session only says what happened; a front end decides how to show it
// (the window as a message box, a server as an error of its own protocol).
#pragma once

#include <QString>

#include "session/Operation.h"

enum class NoticeKind {
    DiscoveryFailed,       // the device list could not be read
    NamedUnitMissing,      // no attached unit has the serial number the session was given
    UnitNotAnswering,      // the unit gave no parameter block at connection
    ParameterMismatch,     // the block disagrees with the unit's calibration numbers
    NotConnected,          // an action that needs a unit, without one
    LowFrequencyQuestion,  // Yes/No: is the unit calibrated for low frequencies?
    FrequencyOutOfRange,   // setup refused the frequency; nothing was sent
    CableLossOutOfRange,   // setup refused the cable loss; nothing was sent
    SetupFailed,           // the unit did not take the block
    SetupSucceeded,        // the unit holds the new block
    TimeSettingError,      // trace period: no number, zero or negative
    PeriodTooLong,         // trace period above 3600 s
    SaveRateTooShort,      // logging rate below 1 s
    SaveRateTooLong,       // logging rate above 3600 s
    LogFileOpenError,      // the log file could not be opened
    LogFileWriteError,     // a row could not be written; the run has ended
    LogFileWriteStopped,   // a row could not be written; the run tries again each period
    LogFileWriteResumed,   // rows are written again after LogFileWriteStopped
};

struct SessionNotice {
    NoticeKind kind = NoticeKind::NotConnected;
    QString text;
    // Empty: the application's title.
    QString caption;
    // A box of its own, not owned by the window (the log file's open error).
    bool ownerless = false;
    // The operation the notice tells of, and who asked for it.
    OperationTag tag;

    // The notice of a kind, with its text; `argument` fills the kinds that name something
    // (a serial number, a frequency in MHz, a cable loss in dB, a file path), `count` the
    // ones that count something (the rows of a log file), `reason` the ones that tell why
    // (a write's error).
    static SessionNotice Of(NoticeKind kind, const QString& argument = QString(), int count = 0,
                            const QString& reason = QString());
};
