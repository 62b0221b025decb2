// Where a trace export goes and in which form: the desktop's save dialog with one filter per
// form, the form following the chosen filter or the extension typed with the name.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

enum class TraceExportFormat { Csv, Png, Svg };

struct TraceExportTarget {
    QString path;
    TraceExportFormat format = TraceExportFormat::Csv;
};

// The save dialog's filters, in the order of TraceExportFormat.
QStringList TraceExportFilters();

// The form of an export to `path`: the one its extension names (in any case), otherwise the
// one of the chosen filter.
TraceExportFormat TraceExportFormatFor(const QString& path, const QString& selectedFilter);

// The desktop's save dialog for a trace export: the three filters, the chosen filter's
// extension added to a name typed without one, the overwrite question. None: cancelled.
std::optional<TraceExportTarget> ChooseTraceExportFile(QWidget* parent);
