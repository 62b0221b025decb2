// The program's icons: a green rounded square with a white gauge arc, a needle and "dBm"
// (application), and a page carrying the same gauge (document). The same motif is kept as a
// scalable drawing in icons/zantrel.svg for the desktop.
#pragma once

#include <QImage>

// Square transparent pictures of side `size`.
QImage DrawApplicationIconImage(int size);
QImage DrawDocumentIconImage(int size);
