// The measurement panel's pictures: the dBm and Watt faces, the thermometer face and the
// battery gauge. The view writes its digits and draws its needle and fill into fixed places
// on these pictures, so those places are part of each picture's contract (see the .cpp).
#pragma once

#include <QImage>

QImage DrawDbmFace();
QImage DrawWattFace();
QImage DrawThermometerFace();
QImage DrawBatteryGauge();
