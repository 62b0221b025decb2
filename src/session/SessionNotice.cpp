/*
 * Turns a notice kind into the English text and caption a front end can show. One switch picks the
 * wording and joins in the argument, count or reason where the kind has a place for them; a kind
 * without one ignores what was passed. The operation tag is not filled here: it keeps its default,
 * the automatic origin with id 0, until the caller sets it.
 */
#include "session/SessionNotice.h"

namespace {
// An empty caption leaves the choice to the front end, which shows the application's title; only
// the log file's open error passes ownerless as true.
SessionNotice Make(NoticeKind kind, const QString& text, const QString& caption = QString(),
                   bool ownerless = false)
{
    SessionNotice notice;
    notice.kind = kind;
    notice.text = text;
    notice.caption = caption;
    notice.ownerless = ownerless;
    return notice;
}
}  // namespace

SessionNotice SessionNotice::Of(NoticeKind kind, const QString& argument, int count,
                                const QString& reason)
{
    // Device texts and paths are data: they are put into the text, never used as a format.
    switch (kind) {
        // The switch has no default label, so a compiler that checks enum switches can point out a
        // new kind that has no text yet.
        case NoticeKind::DiscoveryFailed:
            return Make(kind, QStringLiteral(
                                  "USB unit(s) is not connected correctly. Please reconnect it."));
        // The argument is joined in as it stands: "123" gives "Power meter 123 is not attached."
        case NoticeKind::NamedUnitMissing:
            return Make(kind, QStringLiteral("Power meter ") + argument +
                                  QStringLiteral(" is not attached."));
        case NoticeKind::UnitNotAnswering:
            return Make(
                kind, QStringLiteral("The unit is not connected correctly. Please reconnect it!"));
        case NoticeKind::ParameterMismatch:
            return Make(kind,
                        QStringLiteral("Some parameter data in the unit with serial number ") +
                            argument + QStringLiteral(" are missing. Please reset the unit!"),
                        QStringLiteral(" Reset Unit"));
        case NoticeKind::NotConnected:
            return Make(kind, QStringLiteral("No Corvane Connected!"));
        case NoticeKind::LowFrequencyQuestion:
            return Make(
                kind, QStringLiteral(
                          "Has this unit been calibrated for low frequency from 150 to 700 MHz?"));
        case NoticeKind::FrequencyOutOfRange:
            return Make(kind, QStringLiteral("Frequency (") + argument +
                                  QStringLiteral(" MHz) is out of range!"));
        case NoticeKind::CableLossOutOfRange:
            return Make(kind, QStringLiteral("Cable loss (") + argument +
                                  QStringLiteral(" dB) is out of range!"));
        case NoticeKind::SetupFailed:
            return Make(kind, QStringLiteral(
                                  "The unit can not be set properly! Please reconnect the unit."));
        case NoticeKind::SetupSucceeded:
            return Make(kind, QStringLiteral("This unit has been set successfully!"));
        case NoticeKind::TimeSettingError:
            return Make(kind, QStringLiteral("Time Setting Error!"));
        case NoticeKind::PeriodTooLong:
            return Make(kind, QStringLiteral("Time Period is too long!"));
        case NoticeKind::SaveRateTooShort:
            return Make(kind, QStringLiteral("Time period to save data is too short!"));
        case NoticeKind::SaveRateTooLong:
            return Make(kind, QStringLiteral("Time period to save data is too long!"));
        // Sets a caption and ownerless, so the box can stand without a window as its owner.
        case NoticeKind::LogFileOpenError:
            return Make(kind,
                        QStringLiteral("Error opening file ") + argument + QStringLiteral("."),
                        QStringLiteral("File open error"), true);
        case NoticeKind::LogFileWriteError: {
            // The count is that of complete rows: 0 gives "no complete row", 1 the singular, and 5
            // "the 5 complete rows written before". The phrase ends the sentence begun below, "the
            // file holds ...".
            const QString rows =
                count == 0   ? QStringLiteral("no complete row")
                : count == 1 ? QStringLiteral("the 1 complete row written before")
                             : QStringLiteral("the %1 complete rows written before").arg(count);
            // The count is already in its phrase before the path is joined, so a path containing
            // "%1" stays as it is.
            return Make(kind,
                        QStringLiteral("Error writing file ") + argument +
                            QStringLiteral(". Logging has stopped; the file holds ") + rows +
                            QLatin1Char('.'),
                        QStringLiteral("File write error"));
        }
        // Unlike the write error above, this kind promises that logging goes on, so it gives the
        // reason and no row count.
        case NoticeKind::LogFileWriteStopped:
            return Make(kind, QStringLiteral("Error writing file ") + argument +
                                  QStringLiteral(": ") + reason +
                                  QStringLiteral(". Logging goes on once the file can be "
                                                 "written again."),
                        QStringLiteral("File write error"));
        // Here the count is of rows lost, not of rows written. arg() works on the literal alone,
        // before the path is joined to it: a file named "a%1.csv" keeps its name, and a count of 3
        // gives "again; 3 rows could not be written."
        case NoticeKind::LogFileWriteResumed:
            return Make(kind, QStringLiteral("Writing file ") + argument +
                                  (count == 1 ? QStringLiteral(" again; 1 row could not be written.")
                                              : QStringLiteral(" again; %1 rows could not be "
                                                               "written.")
                                                    .arg(count)));
    }
    // Reached only by a value outside the enumerators; the notice then keeps its kind but has no
    // text.
    return Make(kind, QString());
}
