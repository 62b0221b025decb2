/*
 * Asks for the file of a trace export and works out its format. One table ties each format to its
 * filter text and suffix, and the filter list, the dialog's default suffix and the final format
 * are all looked up in it. ChooseTraceExportFile runs the dialog and passes the resulting path and
 * filter to TraceExportFormatFor.
 */
#include "operations/TraceExportFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <array>

namespace {

struct ExportForm {
    TraceExportFormat format;
    const char* filter;
    const char* suffix;
};

// The first entry is also the fallback for an unknown filter and supplies the dialog's starting
// suffix, so reordering changes both.
constexpr std::array<ExportForm, 3> kExportForms = {{
    {TraceExportFormat::Csv, "CSV file (*.csv)", "csv"},
    {TraceExportFormat::Png, "PNG image (*.png)", "png"},
    {TraceExportFormat::Svg, "SVG image (*.svg)", "svg"},
}};

const ExportForm& FormOfFilter(const QString& filter)
{
    for (const ExportForm& form : kExportForms)
        if (filter == QLatin1String(form.filter)) return form;
    return kExportForms.front();
}

}  // namespace

QStringList TraceExportFilters()
{
    QStringList filters;
    for (const ExportForm& form : kExportForms) filters << QString::fromLatin1(form.filter);
    return filters;
}

TraceExportFormat TraceExportFormatFor(const QString& path, const QString& selectedFilter)
{
    // Only the part after the last dot counts: "run.v2.PNG" gives Png even under the CSV filter,
    // while "run.txt" under the SVG filter gives Svg and keeps its name.
    const QString suffix = QFileInfo(path).suffix();
    for (const ExportForm& form : kExportForms)
        if (suffix.compare(QLatin1String(form.suffix), Qt::CaseInsensitive) == 0)
            return form.format;
    return FormOfFilter(selectedFilter).format;
}

std::optional<TraceExportTarget> ChooseTraceExportFile(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Export Trace"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(TraceExportFilters());
    // A name typed without an extension gets the chosen filter's, before the dialog asks
    // whether to overwrite an existing file of that name.
    dialog.setDefaultSuffix(QLatin1String(kExportForms.front().suffix));
    // The signal reports later changes of filter only, hence the starting suffix set above.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) {
                         dialog.setDefaultSuffix(QLatin1String(FormOfFilter(filter).suffix));
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    return TraceExportTarget{path, TraceExportFormatFor(path, dialog.selectedNameFilter())};
}
