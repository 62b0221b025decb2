// Pictures of the custom controls: the check button's three-frame strip and the two slider
// backgrounds.
#pragma once

#include <QImage>

// 300 x 20: unchecked, checked, greyed frames of 100 x 20; captions go from x = 25.
QImage DrawCheckStrip();
// 100 x 24: cyan field with a white groove in the upper half.
QImage DrawPlainSliderBackground();
// 100 x 24: teal field, the same groove, a "T" marker and tick marks along the bottom.
QImage DrawTickedSliderBackground();
