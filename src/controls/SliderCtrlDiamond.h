// The trace slider: a horizontal slider with its own background picture and a small
// chamfered lavender thumb, which tells its owner the position when the left button is
// released over it.
#pragma once

#include <QBrush>
#include <QColor>
#include <QMetaType>
#include <QSlider>

class QObject;

// Code of the release notification.
constexpr unsigned NM_THUMBRELEASED = 100;

// Release notification: which slider, and the position when the button went up.
struct NMTHUMBPOS {
    QObject* hwndFrom = nullptr;
    int idFrom = 0;
    unsigned code = NM_THUMBRELEASED;
    int nPos = 0;
};
Q_DECLARE_METATYPE(NMTHUMBPOS)

class CCDSliderCtrlDiamond : public QSlider {
    Q_OBJECT
public:
    explicit CCDSliderCtrlDiamond(QWidget* parent = nullptr);
    ~CCDSliderCtrlDiamond() override;

    // Makes the thumb's colours and brushes; call once after creating the control. Until
    // then the thumb is drawn as an outline only.
    void InitThumbColors();

    bool m_bThumbDrawn = false;
    int m_bPlainBackground = 0;  // non-zero: plain background picture, no level shading
    QColor m_crBase;
    QColor m_crOutline;
    QColor m_crHighlight;
    QBrush m_brSolid;
    QBrush m_brPattern;
    int m_nId = 0;  // control identifier carried by the notification

signals:
    // Emitted synchronously, before the slider itself handles the release.
    void thumbReleased(const NMTHUMBPOS& notification);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawThumb(QPainter& painter, const QRect& thumb);
    void ShadeThumb(QPainter& painter, const QRect& thumb);
    bool ThumbHasState() const;
};
