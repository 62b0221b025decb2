// The single document: the bench of attached units, the unit the window follows among them,
// and the picture of the trace area that printing takes from the view.
#pragma once

#include <QPixmap>
#include <QString>
#include <memory>

#include "session/FollowedUnit.h"
#include "session/MeterBench.h"

class CZantrelDoc {
public:
    // What each unit's channel adds to its readings is remembered for the user, and in force
    // whenever the unit is attached.
    CZantrelDoc();

    void SetTitle(const QString& title) { m_strTitle = title; }
    const QString& GetTitle() const { return m_strTitle; }

    MeterBench& Bench() { return m_bench; }
    FollowedUnit& Followed() { return m_followed; }

    // Picture of the view from (225, 185) to its bottom-right corner; null before printing.
    std::unique_ptr<QPixmap> m_pSnapshot;

private:
    QString m_strTitle;
    MeterBench m_bench;
    FollowedUnit m_followed{m_bench};  // after the bench, which it follows
};
