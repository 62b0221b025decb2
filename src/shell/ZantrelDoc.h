// The single document: the meter session the program shows, and the picture of the trace
// area that printing takes from the view.
#pragma once

#include <QPixmap>
#include <QString>
#include <memory>

#include "session/MeterSession.h"

class CZantrelDoc {
public:
    CZantrelDoc() = default;

    void SetTitle(const QString& title) { m_strTitle = title; }
    const QString& GetTitle() const { return m_strTitle; }

    MeterSession& Session() { return m_session; }

    // Picture of the view from (225, 185) to its bottom-right corner; null before printing.
    std::unique_ptr<QPixmap> m_pSnapshot;

private:
    QString m_strTitle;
    MeterSession m_session;
};
