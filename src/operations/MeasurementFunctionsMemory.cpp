/*
 * Keeps one set of measurement functions per unit in QSettings and puts the right set in force.
 * When the followed unit changes, its set is loaded by the session's entry name, the correction
 * goes to the session and the relative reading and limits go to the unit's functions. Change()
 * takes the same path for new values, but stores them only after the session has accepted the
 * correction. Both end with changed(), when m_current already holds the new set.
 */
#include "operations/MeasurementFunctionsMemory.h"

#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <cmath>

#include "resources/AppStrings.h"
#include "session/FollowedUnit.h"

namespace {

// Serial numbers may be paths ("/dev/ttyUSB0"): a key of their own, whatever they hold.
QString GroupOf(const std::string& serial)
{
    // QSettings treats a slash as a group separator, so "/dev/ttyUSB0" is stored as
    // "%2Fdev%2FttyUSB0" and stays a single group.
    return QStringLiteral("MeasurementFunctions/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(serial)));
}

// QSettings can be neither copied nor moved; returning the temporary directly builds it in the
// caller's variable.
QSettings Settings()
{
    return QSettings(QString::fromLatin1(kSettingsOrganisation),
                     QString::fromLatin1(kApplicationTitle));
}

// Points as "MHz:dB;MHz:dB" at full precision.
QString TableText(const OffsetTable& table)
{
    // Seventeen significant digits bring a double back exactly, so a loaded table compares equal
    // to the stored one.
    QStringList points;
    for (const OffsetPoint& point : table)
        points << QString::number(point.frequencyMHz, 'g', 17) + QLatin1Char(':') +
                      QString::number(point.offsetDb, 'g', 17);
    return points.join(QLatin1Char(';'));
}

// Reverses TableText: "100:0.5;200:1" gives two points. One point without exactly two parts
// empties the whole table, and empty text gives an empty table.
OffsetTable TableOf(const QString& text)
{
    OffsetTable table;
    for (const QString& point : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = point.split(QLatin1Char(':'));
        if (parts.size() != 2) return {};
        table.push_back({parts[0].toDouble(), parts[1].toDouble()});
    }
    return table;
}

}  // namespace

// Reads each value with a default for a missing key, then checks the set as a whole: one unusable
// value discards all of it, the table name included. The keys must stay the same as in
// StoreRememberedFunctions.
RememberedFunctions LoadRememberedFunctions(const std::string& serial)
{
    QSettings settings = Settings();
    settings.beginGroup(GroupOf(serial));
    RememberedFunctions stored;
    PowerCorrection& correction = stored.correction;
    correction.offsetOn = settings.value(QStringLiteral("offsetOn"), false).toBool();
    correction.offsetDb = settings.value(QStringLiteral("offsetDb"), 0.0).toDouble();
    correction.tableOn = settings.value(QStringLiteral("tableOn"), false).toBool();
    correction.table = TableOf(settings.value(QStringLiteral("table")).toString());
    correction.averageCount = settings.value(QStringLiteral("averageCount"), 1).toInt();
    stored.tableName = settings.value(QStringLiteral("tableName")).toString();
    ReadingFunctionSettings& functions = stored.functions;
    functions.relativeOn = settings.value(QStringLiteral("relativeOn"), false).toBool();
    functions.referenceDbm = settings.value(QStringLiteral("referenceDbm"), 0.0).toDouble();
    functions.limitsOn = settings.value(QStringLiteral("limitsOn"), false).toBool();
    functions.upperLimitDbm =
        settings.value(QStringLiteral("upperLimitDbm"), functions.upperLimitDbm).toDouble();
    functions.lowerLimitDbm =
        settings.value(QStringLiteral("lowerLimitDbm"), functions.lowerLimitDbm).toDouble();
    // A stored set that no longer makes sense (edited by hand, say) is not put in force.
    const bool tableUsable = correction.table.empty() || !OffsetTableProblem(correction.table);
    // The comparisons are negated so that NaN, for which every comparison is false, is refused
    // too. Equal limits pass.
    if (!tableUsable || correction.averageCount < 1 ||
        correction.averageCount > kMostAveragedReadings ||
        !(std::abs(correction.offsetDb) <= kLargestOffsetDb) ||
        !(functions.upperLimitDbm >= functions.lowerLimitDbm))
        return {};
    return stored;
}

void StoreRememberedFunctions(const std::string& serial, const RememberedFunctions& stored)
{
    QSettings settings = Settings();
    settings.beginGroup(GroupOf(serial));
    settings.setValue(QStringLiteral("offsetOn"), stored.correction.offsetOn);
    settings.setValue(QStringLiteral("offsetDb"), stored.correction.offsetDb);
    settings.setValue(QStringLiteral("tableOn"), stored.correction.tableOn);
    settings.setValue(QStringLiteral("table"), TableText(stored.correction.table));
    settings.setValue(QStringLiteral("averageCount"), stored.correction.averageCount);
    settings.setValue(QStringLiteral("tableName"), stored.tableName);
    settings.setValue(QStringLiteral("relativeOn"), stored.functions.relativeOn);
    settings.setValue(QStringLiteral("referenceDbm"), stored.functions.referenceDbm);
    settings.setValue(QStringLiteral("limitsOn"), stored.functions.limitsOn);
    settings.setValue(QStringLiteral("upperLimitDbm"), stored.functions.upperLimitDbm);
    settings.setValue(QStringLiteral("lowerLimitDbm"), stored.functions.lowerLimitDbm);
}

MeasurementFunctionsMemory::MeasurementFunctionsMemory(FollowedUnit& unit, QObject* parent)
    : QObject(parent), m_unit(unit)
{
    connect(&m_unit, &FollowedUnit::followChanged, this, &MeasurementFunctionsMemory::OnFollowChanged);
    // The signal reports later changes only, so the unit already followed is loaded here.
    OnFollowChanged();
}

void MeasurementFunctionsMemory::OnFollowChanged()
{
    MeterSession* session = m_unit.Session();
    m_current = session ? LoadRememberedFunctions(session->Entry()) : RememberedFunctions{};
    // When the session refuses the correction, the whole set falls back to defaults, so the
    // relative reading and limits of the refused set are not applied either.
    if (session != nullptr && !session->SetCorrection(m_current.correction)) m_current = {};
    m_unit.Functions().SetAll(m_current.functions);
    emit changed();
}

bool MeasurementFunctionsMemory::Change(const RememberedFunctions& functions)
{
    MeterSession* session = m_unit.Session();
    // The order matters: SetCorrection takes effect when it succeeds, so it comes last, after the
    // session and the limits have been checked. A false return then leaves the functions,
    // m_current and the stored set as they were.
    if (session == nullptr ||
        !(functions.functions.upperLimitDbm >= functions.functions.lowerLimitDbm) ||
        !session->SetCorrection(functions.correction))
        return false;
    m_unit.Functions().SetAll(functions.functions);
    m_current = functions;
    StoreRememberedFunctions(session->Entry(), m_current);
    emit changed();
    return true;
}
