/*
 * Carries a printer's name and page layout to and from one settings group. Saving writes each
 * value under its own key; loading reads them back through helpers that return nothing for an
 * absent, unreadable or out-of-range value, and the matching setter is then not called. The
 * one-argument overloads open the same named store and pass it to the two-argument ones, so both
 * directions meet on the same keys.
 */
#include "operations/PrintSettings.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QSizeF>
#include <cmath>
#include <optional>

#include "resources/AppStrings.h"

namespace {

// These strings are the stored names: changing one makes values already saved under the old name
// count as absent.
constexpr char kGroup[] = "Print Setup";
constexpr char kPrinterName[] = "PrinterName";
constexpr char kPageSizeId[] = "PageSizeId";
constexpr char kPageWidth[] = "PageWidthPt";
constexpr char kPageHeight[] = "PageHeightPt";
constexpr char kOrientation[] = "Orientation";
constexpr char kUnits[] = "Units";
constexpr char kMarginLeft[] = "MarginLeft";
constexpr char kMarginTop[] = "MarginTop";
constexpr char kMarginRight[] = "MarginRight";
constexpr char kMarginBottom[] = "MarginBottom";

// Largest length we accept back from the settings, in points or in the margins' own units:
// far beyond any paper, yet small enough that a corrupt value cannot ask the page machinery
// for absurd sizes.
constexpr double kMaxLength = 14400.0;

QString Key(const char* name)
{
    return QString::fromLatin1(name);
}

// Both bounds are inclusive. The key is looked up in the group the caller has open, so this works
// only between beginGroup and endGroup.
std::optional<int> ReadInt(const QSettings& settings, const char* key, int lowest, int highest)
{
    if (!settings.contains(Key(key))) return std::nullopt;
    bool ok = false;
    const int value = settings.value(Key(key)).toInt(&ok);
    if (!ok || value < lowest || value > highest) return std::nullopt;
    return value;
}

std::optional<double> ReadLength(const QSettings& settings, const char* key)
{
    if (!settings.contains(Key(key))) return std::nullopt;
    bool ok = false;
    const double value = settings.value(Key(key)).toDouble(&ok);
    // NaN compares false with both bounds, so the range tests alone would let it through. Zero is
    // accepted because a margin may be zero.
    if (!ok || !std::isfinite(value) || value < 0.0 || value > kMaxLength) return std::nullopt;
    return value;
}

std::optional<QPageSize> ReadPageSize(const QSettings& settings)
{
    // The custom id lies within this range but makes an invalid QPageSize, so such a paper falls
    // through to its stored width and height.
    if (const auto id = ReadInt(settings, kPageSizeId, 0, QPageSize::LastPageSize)) {
        const QPageSize standard(static_cast<QPageSize::PageSizeId>(*id));
        if (standard.isValid()) return standard;
    }
    // A custom paper is kept by its size.
    const auto width = ReadLength(settings, kPageWidth);
    const auto height = ReadLength(settings, kPageHeight);
    // ReadLength lets zero through, which a paper side cannot be.
    if (!width || !height || *width <= 0.0 || *height <= 0.0) return std::nullopt;
    const QPageSize custom(QSizeF(*width, *height), QPageSize::Point);
    if (!custom.isValid()) return std::nullopt;
    return custom;
}

std::optional<QMarginsF> ReadMargins(const QSettings& settings)
{
    const auto left = ReadLength(settings, kMarginLeft);
    const auto top = ReadLength(settings, kMarginTop);
    const auto right = ReadLength(settings, kMarginRight);
    const auto bottom = ReadLength(settings, kMarginBottom);
    // All four or none: one bad side drops the whole set rather than mixing stored margins with
    // the printer's own.
    if (!left || !top || !right || !bottom) return std::nullopt;
    return QMarginsF(*left, *top, *right, *bottom);
}

}  // namespace

void LoadPrintSettings(QPrinter& printer, QSettings& settings)
{
    settings.beginGroup(Key(kGroup));

    // Only a printer that is still installed; otherwise the printer keeps the default one.
    const QString printerName = settings.value(Key(kPrinterName)).toString();
    if (!printerName.isEmpty() && QPrinterInfo::availablePrinterNames().contains(printerName))
        printer.setPrinterName(printerName);

    // Paper and orientation are set before the margins, because setMargins checks them against the
    // layout these two produce.
    if (const auto pageSize = ReadPageSize(settings)) printer.setPageSize(*pageSize);
    if (const auto orientation =
            ReadInt(settings, kOrientation, QPageLayout::Portrait, QPageLayout::Landscape))
        printer.setPageOrientation(static_cast<QPageLayout::Orientation>(*orientation));

    // Margins are kept in the units the set-up showed them in, so they come back exactly.
    const auto units = ReadInt(settings, kUnits, QPageLayout::Millimeter, QPageLayout::Cicero);
    const auto margins = ReadMargins(settings);
    if (units && margins) {
        QPageLayout layout = printer.pageLayout();
        // The units must be set first, since setMargins takes its numbers in the layout's current
        // units: a stored 10 means 10 mm in millimetres but about 3.5 mm in points.
        layout.setUnits(static_cast<QPageLayout::Unit>(*units));
        // The layout is a copy, so when the margins are refused the printer keeps both its former
        // units and margins.
        if (layout.setMargins(*margins)) printer.setPageLayout(layout);
    }
    settings.endGroup();
}

void SavePrintSettings(const QPrinter& printer, QSettings& settings)
{
    const QPageLayout layout = printer.pageLayout();
    // Points, whatever units the margins use, because ReadPageSize rebuilds a custom paper in
    // points. The size is that of the unrotated paper; orientation is stored separately.
    const QSizeF paper = layout.pageSize().size(QPageSize::Point);
    const QMarginsF margins = layout.margins();

    settings.beginGroup(Key(kGroup));
    settings.setValue(Key(kPrinterName), printer.printerName());
    settings.setValue(Key(kPageSizeId), static_cast<int>(layout.pageSize().id()));
    settings.setValue(Key(kPageWidth), paper.width());
    settings.setValue(Key(kPageHeight), paper.height());
    settings.setValue(Key(kOrientation), static_cast<int>(layout.orientation()));
    settings.setValue(Key(kUnits), static_cast<int>(layout.units()));
    settings.setValue(Key(kMarginLeft), margins.left());
    settings.setValue(Key(kMarginTop), margins.top());
    settings.setValue(Key(kMarginRight), margins.right());
    settings.setValue(Key(kMarginBottom), margins.bottom());
    settings.endGroup();
    // Writes the values out now instead of leaving them to a later automatic sync.
    settings.sync();
}

void LoadPrintSettings(QPrinter& printer)
{
    QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                       QString::fromLatin1(kApplicationTitle));
    LoadPrintSettings(printer, settings);
}

void SavePrintSettings(const QPrinter& printer)
{
    QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                       QString::fromLatin1(kApplicationTitle));
    SavePrintSettings(printer, settings);
}
