// Printing and print preview of the trace area: one page showing the picture of the plot
// area, taken when the page is drawn, scaled to the page and framed.
#include <QPainter>
#include <QPoint>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSize>
#include <cstdint>
#include <vector>

#include "controls/MessageBoxes.h"
#include "controls/PackedDib.h"
#include "controls/Picture.h"
#include "measurement/PrintLayout.h"
#include "operations/PrintJob.h"
#include "presentation/ZantrelView.h"
#include "resources/AppStrings.h"

namespace {

constexpr char kPrintFailedText[] = "Could not start print job.";
constexpr int kSnapshotLeft = 225;
constexpr int kSnapshotTop = 185;

// The snapshot as an in-memory BMP file; empty when it cannot be converted. The packed
// bitmap it is made from goes as soon as the file image exists.
std::vector<std::uint8_t> BmpFileImageOf(const QPixmap& snapshot)
{
    // Qt's paint devices have no palette: the packed bitmap keeps the snapshot's own colours.
    const std::vector<std::uint8_t> packed =
        MakePackedDib(snapshot.toImage(), kUncompressed, nullptr);
    if (packed.empty()) return {};
    return MakeBmpFileImage(packed);
}

}  // namespace

void CZantrelView::TakeSnapshot()
{
    const QRect region(kSnapshotLeft, kSnapshotTop, std::max(0, width() - kSnapshotLeft),
                       std::max(0, height() - kSnapshotTop));
    if (region.isEmpty()) return;
    // What the screen shows there, the child controls included; dialogs are windows of their
    // own and not part of it.
    m_snapshot = std::make_unique<QPixmap>(grab(region));
}

void CZantrelView::OnFilePrint()
{
    const QString jobName = QString::fromLatin1(kDocumentTitle);
    QPrinter& printer = m_printer();
    printer.setDocName(jobName);
    PrepareOutput(printer, jobName);

    // The dialogs belong to the main window, not to the view, whose painting takes every
    // visible child of its own into the snapshot.
    QPrintDialog dialog(&printer, window());
    // The job is a single page: there is no range, selection or current page to choose.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setMinMax(1, 1);
    if (dialog.exec() != QDialog::Accepted) return;

    if (!PrintPage(printer, [this](QPainter& page, const QRect& rectDraw) {
            TakeSnapshot();
            OnPrint(page, rectDraw);
        }))
        ShowMessage(this, QString::fromLatin1(kPrintFailedText), QString(), MessageButtons::Ok,
                    MessageIcon::Warning);
}

void CZantrelView::OnFilePrintPreview()
{
    const QString jobName = QString::fromLatin1(kDocumentTitle);
    QPrinter& printer = m_printer();
    printer.setDocName(jobName);
    PrepareOutput(printer, jobName);

    QPrintPreviewDialog preview(&printer, window());
    // The preview draws its pages through the same path as printing, on its own device.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* page) {
        PrintPage(*page, [this](QPainter& painter, const QRect& rectDraw) {
            TakeSnapshot();
            OnPrint(painter, rectDraw);
        });
    });
    preview.exec();
}

void CZantrelView::OnPrint(QPainter& dc, const QRect& rectDraw)
{
    const QPixmap* snapshot = m_snapshot.get();
    if (snapshot == nullptr || snapshot->isNull()) return;

    const PrintRect place = ComputePrintRect(rectDraw.width(), rectDraw.height(), snapshot->width(),
                                             snapshot->height());
    // A page too small for the margins has no room for the picture.
    if (place.w <= 0 || place.h <= 0) return;

    std::vector<std::uint8_t> fileImage = BmpFileImageOf(*snapshot);
    if (fileImage.empty()) return;

    const QPoint origin = rectDraw.topLeft();
    const QPoint topLeft = origin + QPoint(place.x, place.y);
    const QPoint bottomLeft = origin + QPoint(place.x, place.y + place.h);
    const QPoint bottomRight = origin + QPoint(place.x + place.w, place.y + place.h);
    const QPoint topRight = origin + QPoint(place.x + place.w, place.y);

    {
        CPicture picture(this);
        picture.LoadFromMemory(fileImage.data(), fileImage.size());
        std::vector<std::uint8_t>().swap(fileImage);
        picture.DrawInto(&dc, QRect(topLeft, QSize(place.w, place.h)));
    }

    // The frame, one side at a time, with the painter's own pen.
    dc.drawLine(topLeft, bottomLeft);
    dc.drawLine(bottomLeft, bottomRight);
    dc.drawLine(bottomRight, topRight);
    dc.drawLine(topRight, topLeft);
}
