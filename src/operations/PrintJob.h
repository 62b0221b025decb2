// Running the one-page print job of the trace area: which printer, the page's drawing
// rectangle, and the page itself, shared by printing and print preview so that both show
// the same page.
#pragma once

#include <QRect>
#include <QString>
#include <functional>

class QPainter;
class QPrinter;

// A printer kept for this process, for programs and tests that have no printer of their own;
// it goes with the application.
QPrinter& ProcessPrinter();

// With no printer installed the job goes to a PDF file; a PDF job without a file name gets
// `documentName`.pdf in the home folder, which the print dialog offers for change.
void PrepareOutput(QPrinter& printer, const QString& documentName);

// The page's drawing rectangle in device pixels: the printable area, with its origin where
// the painter on the printer has its own (the top-left corner of that area).
QRect PageDrawRect(const QPrinter& printer);

// Draws the page that `drawPage` paints into the page's drawing rectangle, as the single
// page of a job on `printer`. False when the printer cannot start the job, e.g. when its
// output file cannot be written.
bool PrintPage(QPrinter& printer,
               const std::function<void(QPainter& page, const QRect& rectDraw)>& drawPage);
