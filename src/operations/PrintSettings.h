// The print set-up choices (printer, paper, orientation, margins) persist in the program's
// settings, under the organisation and application names the shell registers.
#pragma once

class QPrinter;
class QSettings;

// Restores what SavePrintSettings stored. Values that no longer fit (a printer that is gone,
// a page size or orientation out of range, margins the paper cannot take) are skipped, so
// the printer keeps its own choice for them.
void LoadPrintSettings(QPrinter& printer, QSettings& settings);
void SavePrintSettings(const QPrinter& printer, QSettings& settings);

// The same on the program's own settings store.
void LoadPrintSettings(QPrinter& printer);
void SavePrintSettings(const QPrinter& printer);
