#include "operations/PrintSettings.h"

#include <QPageLayout>
#include <QPrinter>
#include <QSettings>

namespace {
constexpr char kGroup[] = "Settings";
}

void LoadPrintSettings(QPrinter& printer)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    const QString printerName = settings.value(QStringLiteral("PrinterName")).toString();
    if (!printerName.isEmpty()) printer.setPrinterName(printerName);
    const QString pageSize = settings.value(QStringLiteral("PageSize")).toString();
    if (!pageSize.isEmpty()) {
        const QPageSize::PageSizeId id = static_cast<QPageSize::PageSizeId>(
            settings.value(QStringLiteral("PageSizeId"), QPageSize::A4).toInt());
        printer.setPageSize(QPageSize(id));
    }
    if (settings.contains(QStringLiteral("Orientation")))
        printer.setPageOrientation(static_cast<QPageLayout::Orientation>(
            settings.value(QStringLiteral("Orientation")).toInt()));
    settings.endGroup();
}

void SavePrintSettings(const QPrinter& printer)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QStringLiteral("PrinterName"), printer.printerName());
    settings.setValue(QStringLiteral("PageSize"), printer.pageLayout().pageSize().name());
    settings.setValue(QStringLiteral("PageSizeId"),
                      static_cast<int>(printer.pageLayout().pageSize().id()));
    settings.setValue(QStringLiteral("Orientation"),
                      static_cast<int>(printer.pageLayout().orientation()));
    settings.endGroup();
}
