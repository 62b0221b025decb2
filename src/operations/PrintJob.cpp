/*
 * Supplies a printer, settles where its output goes and paints a single page on it. PrepareOutput
 * has to run before PrintPage for its format and file name to affect the job. PrintPage hands the
 * drawing callback the rectangle from PageDrawRect.
 */
#include "operations/PrintJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

namespace {

std::unique_ptr<QPrinter>& KeptPrinter()
{
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

// A printer must not outlive the application: the print support plugin goes with it.
void ReleaseProcessPrinter()
{
    KeptPrinter().reset();
}

}  // namespace

QPrinter& ProcessPrinter()
{
    std::unique_ptr<QPrinter>& printer = KeptPrinter();
    if (!printer) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Registered only when a printer is created, so later calls do not queue the routine
        // again.
        qAddPostRoutine(ReleaseProcessPrinter);
    }
    return *printer;
}

void PrepareOutput(QPrinter& printer, const QString& documentName)
{
    if (printer.outputFormat() == QPrinter::NativeFormat &&
        QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFormat(QPrinter::PdfFormat);
    // Tested after the switch above, so a native job just turned into PDF gets a file name too.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        printer.setOutputFileName(QDir::home().filePath(documentName + QStringLiteral(".pdf")));
}

QRect PageDrawRect(const QPrinter& printer)
{
    // The paint rectangle starts at the margins, e.g. (100, 100) sized 2000 x 3000; only its size
    // is kept, at (0, 0).
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    return QRect(QPoint(0, 0), printable.size());
}

bool PrintPage(QPrinter& printer,
               const std::function<void(QPainter& page, const QRect& rectDraw)>& drawPage)
{
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    drawPage(painter, PageDrawRect(printer));
    return painter.end();
}
