// Pictures of the command buttons (dark-blue symbols on a cyan square, raised or sunken) and
// the main frame's toolbar strip.
#pragma once

#include <QImage>

enum class ButtonSymbol { UsbTrident, FloppyDisk, RightArrow, Play, Stop, Pause };

// A square picture of side `size`. The pressed picture is sunken and its symbol sits one
// pixel further right and down, as if pushed in.
QImage DrawButtonPicture(ButtonSymbol symbol, int size, bool pressed);

// 32 x 15: two 16 x 15 toolbar buttons, print and about.
QImage DrawToolbarStrip();
