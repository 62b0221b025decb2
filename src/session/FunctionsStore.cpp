/*
 * Remembers the correction and reading functions of each unit in a QSettings store, one group per
 * serial number. ForUser() opens the user's settings as they are, while InFolder() uses an INI
 * file and fails early when that cannot be read or written. Store() and Load() must agree on the
 * group, the key names and the table's text form, which TableText() writes and TableOf() reads
 * back. Load() puts what it read through IsUsable() before handing it out.
 */
#include "session/FunctionsStore.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include "measurement/OffsetTable.h"

namespace {

constexpr char kStateFile[] = "zantrel-functions.ini";

// Serial numbers may be paths ("/dev/ttyUSB0"): a key of their own, whatever they hold.
QString GroupOf(const std::string& serial)
{
    // QSettings takes a slash as a group separator, so "/dev/ttyUSB0" becomes "%2Fdev%2FttyUSB0"
    // and stays one group. The encoded text is plain ASCII, so Latin-1 loses nothing.
    return QStringLiteral("MeasurementFunctions/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(serial)));
}

// Points as "MHz:dB;MHz:dB" at full precision.
QString TableText(const OffsetTable& table)
{
    // 17 significant digits bring a double back exactly. QString::number ignores the locale, so
    // the separators cannot turn up inside a number: points (100, 0.5) and (2400, 1.25) give
    // "100:0.5;2400:1.25".
    QStringList points;
    for (const OffsetPoint& point : table)
        points << QString::number(point.frequencyMHz, 'g', 17) + QLatin1Char(':') +
                      QString::number(point.offsetDb, 'g', 17);
    return points.join(QLatin1Char(';'));
}

OffsetTable TableOf(const QString& text)
{
    OffsetTable table;
    for (const QString& point : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = point.split(QLatin1Char(':'));
        // One malformed point drops the whole table, not just itself: "100:0.5;2400" gives an
        // empty table, as its second point has one part.
        if (parts.size() != 2) return {};
        table.push_back({parts[0].toDouble(), parts[1].toDouble()});
    }
    return table;
}

}  // namespace

struct FunctionsStore::Settings {
    std::unique_ptr<QSettings> settings;
};

bool IsUsable(const RememberedFunctions& stored)
{
    // The table and the limits are checked even when they are switched off, since they could be
    // switched on later. An empty table passes, equal limits pass, and a limit that is NaN fails
    // because the comparison is then false.
    const PowerCorrection& correction = stored.correction;
    return CheckCorrection(correction) == CorrectionCheck::Good &&
           (correction.table.empty() || !OffsetTableProblem(correction.table)) &&
           stored.functions.upperLimitDbm >= stored.functions.lowerLimitDbm;
}

std::unique_ptr<FunctionsStore> FunctionsStore::ForUser(const QString& organisation,
                                                        const QString& application)
{
    auto settings = std::make_unique<Settings>();
    settings->settings = std::make_unique<QSettings>(organisation, application);
    return std::unique_ptr<FunctionsStore>(new FunctionsStore(std::move(settings)));
}

std::unique_ptr<FunctionsStore> FunctionsStore::InFolder(const QString& folder, QString& error)
{
    // mkpath() also succeeds when the folder is there already.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("the state folder %1 cannot be made").arg(folder);
        return nullptr;
    }
    auto settings = std::make_unique<Settings>();
    settings->settings = std::make_unique<QSettings>(
        QDir(folder).filePath(QString::fromLatin1(kStateFile)), QSettings::IniFormat);
    // Read now, so a store that cannot be read or written is told at the start.
    settings->settings->sync();
    if (settings->settings->status() != QSettings::NoError || !settings->settings->isWritable()) {
        error = QStringLiteral("the state file %1 cannot be read and written")
                    .arg(settings->settings->fileName());
        return nullptr;
    }
    return std::unique_ptr<FunctionsStore>(new FunctionsStore(std::move(settings)));
}

FunctionsStore::FunctionsStore(std::unique_ptr<Settings> settings)
    : m_settings(std::move(settings))
{
}

// Defined here, after Settings, because destroying the member needs the complete type.
FunctionsStore::~FunctionsStore() = default;

RememberedFunctions FunctionsStore::Load(const std::string& serial) const
{
    QSettings& settings = *m_settings->settings;
    // Changes the state of the shared QSettings although Load() is const; without the matching
    // endGroup() the next call's group would nest inside this one.
    settings.beginGroup(GroupOf(serial));
    RememberedFunctions stored;
    PowerCorrection& correction = stored.correction;
    correction.offsetOn = settings.value(QStringLiteral("offsetOn"), false).toBool();
    correction.offsetDb = settings.value(QStringLiteral("offsetDb"), 0.0).toDouble();
    correction.tableOn = settings.value(QStringLiteral("tableOn"), false).toBool();
    correction.table = TableOf(settings.value(QStringLiteral("table")).toString());
    correction.tableName = settings.value(QStringLiteral("tableName")).toString().toStdString();
    correction.averageCount = settings.value(QStringLiteral("averageCount"), 1).toInt();
    ReadingFunctionSettings& functions = stored.functions;
    functions.relativeOn = settings.value(QStringLiteral("relativeOn"), false).toBool();
    functions.referenceDbm = settings.value(QStringLiteral("referenceDbm"), 0.0).toDouble();
    functions.limitsOn = settings.value(QStringLiteral("limitsOn"), false).toBool();
    // A missing key falls back to the value the struct starts with, so the default limits are kept
    // in one place.
    functions.upperLimitDbm =
        settings.value(QStringLiteral("upperLimitDbm"), functions.upperLimitDbm).toDouble();
    functions.lowerLimitDbm =
        settings.value(QStringLiteral("lowerLimitDbm"), functions.lowerLimitDbm).toDouble();
    settings.endGroup();
    // All or nothing: with an upper limit of -10 and a lower one of 0, a good offset stored beside
    // them is dropped too and the unit gets the defaults.
    return IsUsable(stored) ? stored : RememberedFunctions{};
}

// Writes the values without checking them; the check is made when they are loaded.
void FunctionsStore::Store(const std::string& serial, const RememberedFunctions& stored)
{
    QSettings& settings = *m_settings->settings;
    settings.beginGroup(GroupOf(serial));
    settings.setValue(QStringLiteral("offsetOn"), stored.correction.offsetOn);
    settings.setValue(QStringLiteral("offsetDb"), stored.correction.offsetDb);
    settings.setValue(QStringLiteral("tableOn"), stored.correction.tableOn);
    settings.setValue(QStringLiteral("table"), TableText(stored.correction.table));
    settings.setValue(QStringLiteral("averageCount"), stored.correction.averageCount);
    settings.setValue(QStringLiteral("tableName"), QString::fromStdString(stored.correction.tableName));
    settings.setValue(QStringLiteral("relativeOn"), stored.functions.relativeOn);
    settings.setValue(QStringLiteral("referenceDbm"), stored.functions.referenceDbm);
    settings.setValue(QStringLiteral("limitsOn"), stored.functions.limitsOn);
    settings.setValue(QStringLiteral("upperLimitDbm"), stored.functions.upperLimitDbm);
    settings.setValue(QStringLiteral("lowerLimitDbm"), stored.functions.lowerLimitDbm);
    settings.endGroup();
    // Writes to the store now, without waiting for the event loop or the destructor, so the values
    // outlast a crash soon after.
    settings.sync();
}
