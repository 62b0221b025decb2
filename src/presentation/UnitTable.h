// The rows of the All Units window: one line per unit with its texts and the sparkline of its
// recent power, under a line of column titles. Each row is drawn into a picture of its own
// when what it shows changes; painting only copies the pictures, and a change repaints only
// the rows it touched. A click selects a row; a double click or Return activates it.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "presentation/SparklineGeometry.h"
#include "presentation/UnitRowText.h"

// One row as the table shows it; the unit's channel is its key.
struct UnitTableRow {
    int channel = 0;
    UnitRowTexts texts;
    SparklineGeometry sparkline;
    bool followed = false;  // the main window follows this unit

    bool operator==(const UnitTableRow&) const = default;
};

class CUnitTable : public QWidget {
    Q_OBJECT
public:
    enum Column : int {
        kChannel,
        kSerial,
        kState,
        kFrequency,
        kPowerDbm,
        kPowerWatt,
        kTemperature,
        kBattery,
        kSparkline,
        kColumnCount
    };

    explicit CUnitTable(QWidget* parent = nullptr);

    // The size of a row's sparkline in pixels, for working out its geometry.
    QSize SparklineSize() const;
    // Shows `rows` in this order; builds the pictures of the rows that changed and asks for
    // a repaint of those alone.
    void SetRows(std::vector<UnitTableRow> rows);
    const std::vector<UnitTableRow>& Rows() const { return m_rows; }
    // The serial number as row `index` shows it: elided on the left when it does not fit, so
    // the end that tells units apart stays.
    QString ShownSerial(int index) const;
    // The place of row `index` in the table.
    QRect RowRect(int index) const;

    // The channel of the selected row; 0 when none is selected.
    int SelectedChannel() const { return m_selected; }
    void SelectChannel(int channel);

    // Row pictures built so far (for measurements of the work per update).
    int PicturesBuilt() const { return m_nPicturesBuilt; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionChanged(int channel);
    // A row was double-clicked, or Return was pressed on the selected row.
    void activated(int channel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MeasureColumns();
    int ContentWidth() const;
    int BandWidth() const;
    int RowAt(int y) const;
    int IndexOf(int channel) const;
    void BuildHeader();
    void BuildRow(std::size_t index);
    void RebuildAll();
    QString ElidedSerial(const UnitTableRow& row) const;

    std::array<int, kColumnCount> m_widths{};
    int m_nRowHeight = 0;
    std::vector<UnitTableRow> m_rows;
    std::vector<QPixmap> m_pictures;  // one per row
    QPixmap m_header;
    int m_selected = 0;
    int m_nPicturesBuilt = 0;
};
