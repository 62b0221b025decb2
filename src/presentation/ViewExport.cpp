// Export of the trace: its samples as a CSV file, or its plot as a PNG or SVG picture.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "controls/MessageBoxes.h"
#include "measurement/TraceCsv.h"
#include "measurement/TracePlotGeometry.h"
#include "operations/ExportFileWriting.h"
#include "presentation/ZantrelView.h"

namespace {

// A PNG picture has twice the plot window's pixels, for print and for high-density screens.
constexpr int kExportPictureScale = 2;

}  // namespace

void CZantrelView::OnExportTrace()
{
    // The dialogs belong to the main window, not to the view, whose snapshot takes every
    // visible child of its own.
    const std::optional<TraceExportTarget> target = ChooseTraceExportFile(window());
    if (!target) return;
    TraceExportRange range = TraceExportRange::WholeTrace;
    // A picture is the plot as the window shows it; only a CSV file has samples to choose.
    if (target->format == TraceExportFormat::Csv) {
        CDialogExportTrace dialog(window());
        if (dialog.exec() != QDialog::Accepted) return;
        range = dialog.Range();
    }
    ExportTrace(target->path, target->format, range);
}

bool CZantrelView::ExportTrace(const QString& path, TraceExportFormat format,
                               TraceExportRange range)
{
    FileWriteResult result;
    switch (format) {
        case TraceExportFormat::Csv: {
            const TraceHistory& trace = m_followed.Trace().History();
            const TraceSampleRange samples =
                range == TraceExportRange::ShownWindow ? trace.ShownWindow() : trace.WholeTrace();
            result = WriteFileInOnePiece(path, QByteArray::fromStdString(FormatTraceCsv(
                                                   trace.Samples(samples), samples.first)));
            break;
        }
        case TraceExportFormat::Png:
            result = WritePngFile(path, TracePlotImage(kExportPictureScale));
            break;
        case TraceExportFormat::Svg:
            result =
                WriteSvgFile(path, QSize(kPlotWidth, kPlotHeight), logicalDpiY(),
                             QStringLiteral("Trace"), [this](QPainter& dc) { DrawTracePlot(dc); });
            break;
    }
    if (!result.succeeded) {
        ShowMessage(this,
                    QStringLiteral("The trace could not be exported to %1.\n%2")
                        .arg(QDir::toNativeSeparators(path), result.reason),
                    QString(), MessageButtons::Ok, MessageIcon::Warning);
    }
    return result.succeeded;
}

QImage CZantrelView::TracePlotImage(int scale) const
{
    // Drawn at the screen's resolution, so that fonts measure as they do in the window.
    QPixmap picture(kPlotWidth * scale, kPlotHeight * scale);
    picture.setDevicePixelRatio(scale);
    {
        QPainter dc(&picture);
        DrawTracePlot(dc);
    }
    QImage image = picture.toImage();
    image.setDevicePixelRatio(1.0);
    return image;
}
