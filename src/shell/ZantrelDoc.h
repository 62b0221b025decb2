// The single document: it stores nothing but the picture of the trace area that the
// view's painting keeps current and printing reads.
#pragma once

#include <QPixmap>
#include <QString>
#include <memory>

class CZantrelDoc {
public:
    CZantrelDoc() = default;

    void SetTitle(const QString& title) { m_strTitle = title; }
    const QString& GetTitle() const { return m_strTitle; }

    // Picture of the view from (225, 185) to its bottom-right corner; null before the first paint.
    std::unique_ptr<QPixmap> m_pSnapshot;

private:
    QString m_strTitle;
};
