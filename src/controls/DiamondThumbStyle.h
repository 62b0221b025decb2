// Gives the diamond slider's thumb its designed proportions (11 x 21 pixels, a little
// narrow and tall) whatever the application style would make of a 24-pixel slider.
#pragma once

#include <QProxyStyle>

class CDiamondThumbStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kThumbLength = 11;     // along the groove
    static constexpr int kThumbThickness = 21;  // across the groove

    CDiamondThumbStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};
