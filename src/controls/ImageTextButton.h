// A push button that shows a picture: the normal picture, the pressed picture while held
// down, and optionally a caption over it. Clicks are the ordinary QAbstractButton::clicked.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class CImageTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CImageTextButton(QWidget* parent = nullptr);
    ~CImageTextButton() override;

    // Fills the image list from two pictures. Each picture adds as many images as it is wide
    // in normal-picture widths (at least one): a pressed picture twice as wide adds two, and a
    // third image is then shown while the button is disabled. An unknown normal picture leaves the
    // button without pictures; an unknown pressed picture leaves only the normal one.
    void LoadBitmaps(int normalId, int pressedId);

    // Index of the picture shown in the button's present state, -1 without pictures.
    int CurrentImageIndex() const;

    QSize sizeHint() const override;

    QSize m_bmInfo;                    // size of the normal picture
    std::vector<QPixmap> m_imageList;  // 0 normal, 1 pressed, 2 disabled (if present)
    bool m_bImagesLoaded = false;
    QString m_strCaption;
    QRect m_rcImage;
    QColor m_crTextNormal{255, 255, 255};
    QColor m_crTextDisabled{255, 255, 255};
    QPoint m_ptText{-1, -1};  // (-1, -1): centred with m_nTextFormat
    int m_nTextFormat = Qt::AlignCenter | Qt::TextSingleLine;
    std::optional<QFont> m_font;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AddToImageList(const QPixmap& picture);
};
