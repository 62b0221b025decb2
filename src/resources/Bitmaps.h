// The program's pictures and icons by resource number (see resources/ResourceIds.h).
// Each picture is drawn once, on first use, and kept for the life of the program.
// Interface thread only: pixmaps belong to the interface thread.
#pragma once

#include <QIcon>
#include <QPixmap>

// The picture with the given number, or a null pixmap when there is no such picture.
const QPixmap& LoadBitmapResource(int id);

// Icon 128: the application icon at 48, 32 and 16 pixels.
QIcon ApplicationIcon();
// Icon 129: the document icon at 32 and 16 pixels.
QIcon DocumentIcon();
