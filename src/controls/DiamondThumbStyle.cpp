/*
 * Fixes two slider metrics, the thumb's length along the groove and its thickness across it, and
 * leaves all others to QProxyStyle.
 */
#include "controls/DiamondThumbStyle.h"

CDiamondThumbStyle::CDiamondThumbStyle() = default;

int CDiamondThumbStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                    const QWidget* widget) const
{
    switch (metric) {
        case PM_SliderLength:
            return kThumbLength;
        case PM_SliderThickness:
            return kThumbThickness;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
