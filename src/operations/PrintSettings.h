// The print set-up choices persist in the program's settings.
#pragma once

class QPrinter;

void LoadPrintSettings(QPrinter& printer);
void SavePrintSettings(const QPrinter& printer);
