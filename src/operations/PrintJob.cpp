#include "operations/PrintJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

#include "presentation/ZantrelView.h"
#include "shell/ZantrelApp.h"

namespace {

std::unique_ptr<QPrinter>& ProcessPrinter()
{
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

// A printer must not outlive the application: the print support plugin goes with it.
void ReleaseProcessPrinter()
{
    ProcessPrinter().reset();
}

}  // namespace

QPrinter& ActivePrinter()
{
    if (auto* app = qobject_cast<CZantrelApp*>(QCoreApplication::instance())) return app->Printer();
    std::unique_ptr<QPrinter>& printer = ProcessPrinter();
    if (!printer) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        qAddPostRoutine(ReleaseProcessPrinter);
    }
    return *printer;
}

void PrepareOutput(QPrinter& printer, const QString& documentName)
{
    if (printer.outputFormat() == QPrinter::NativeFormat &&
        QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFormat(QPrinter::PdfFormat);
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        printer.setOutputFileName(QDir::home().filePath(documentName + QStringLiteral(".pdf")));
}

QRect PageDrawRect(const QPrinter& printer)
{
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    return QRect(QPoint(0, 0), printable.size());
}

bool PrintTracePage(CZantrelView& view, QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    view.OnPrint(painter, PageDrawRect(printer));
    return painter.end();
}
