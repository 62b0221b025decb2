// Running the one-page print job of the trace area: which printer, the page's drawing
// rectangle, and the page itself, shared by printing and print preview so that both show
// the same page.
#pragma once

#include <QRect>
#include <QString>

class CZantrelView;
class QPrinter;

// The printer that print set-up configures and the print commands use: the program's own, or,
// when the running application is not the meter program (tests), one kept for this process.
QPrinter& ActivePrinter();

// With no printer installed the job goes to a PDF file; a PDF job without a file name gets
// `documentName`.pdf in the home folder, which the print dialog offers for change.
void PrepareOutput(QPrinter& printer, const QString& documentName);

// The page's drawing rectangle in device pixels: the printable area, with its origin where
// the painter on the printer has its own (the top-left corner of that area).
QRect PageDrawRect(const QPrinter& printer);

// Draws the single page on `printer` through the view's OnPrint. False when the printer
// cannot start the job, e.g. when its output file cannot be written.
bool PrintTracePage(CZantrelView& view, QPrinter& printer);
