// A small check box drawn from a three-frame picture strip (unchecked, checked, greyed) with
// a caption beside the box. The owner writes the public members directly and calls update().
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

class CCheckImageButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUnchecked = 0;
    static constexpr int kChecked = 1;
    static constexpr int kIndeterminate = 2;

    explicit CCheckImageButton(QWidget* parent = nullptr);
    ~CCheckImageButton() override;

    // Loads the check strip picture; call once after creating the control.
    void LoadCheckImages();

    // 0, 1 or 2; any other value held in m_nCheck reads as 0.
    int GetCheck() const;
    // Takes 0, 1 or 2 and ignores anything else; repaints in every case.
    void SetCheck(int check);

    bool m_bToggleOnClick = false;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    std::unique_ptr<QPixmap> m_pImage;
    int m_nCheck = kUnchecked;
    QString m_strCaption;
    QColor m_crText{10, 10, 100};
    QFont m_font;
    int m_nId = 0;  // control identifier carried by the click notification

signals:
    // Sent on every left-button press, after any toggle, before the repaint.
    void clicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
