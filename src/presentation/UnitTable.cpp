/*
 * A table widget that draws its header and each row into a stored picture, so that painting only
 * copies them. New rows, a changed selection, a new width, font or palette cause the affected
 * pictures to be built again. All drawing uses the column widths and row height from
 * MeasureColumns, which therefore has to run first. The selection is kept as a channel number,
 * with 0 for none, so it follows a unit when its row moves. Mouse and arrow keys select through
 * SelectChannel; a double click or Enter reports the unit as activated.
 */
#include "presentation/UnitTable.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <algorithm>

#include "resources/ArtworkStyle.h"

namespace {

constexpr int kCellPadding = 6;
constexpr int kRowPadding = 8;
constexpr int kSparklineWidth = 120;
constexpr int kSparklineInset = 3;
constexpr int kMarkerWidth = 5;
constexpr int kMarkerHeight = 9;

struct ColumnLayout {
    // Both texts are read with QString::fromUtf8, so the escapes in the table must be encoded as
    // UTF-8.
    const char* title;
    const char* widest;  // the widest text the column expects (longer serials are elided)
    Qt::Alignment alignment;
};

// The order must match the column constants, which index this table and m_widths. The sparkline
// has no widest text because kSparklineWidth sets its width.
constexpr ColumnLayout kColumns[CUnitTable::kColumnCount] = {
    {"Ch", "00", Qt::AlignRight},
    {"Serial number", "QM00000000", Qt::AlignLeft},
    {"State", "No reading", Qt::AlignLeft},
    {"Freq. (MHz)", "0000", Qt::AlignRight},
    {"Power (dBm)", "-00.0", Qt::AlignRight},
    {"Power (W)", "000 \u00b5W", Qt::AlignRight},
    {"Temp. (\u00b0C)", "-00.0", Qt::AlignRight},
    {"Battery", "000", Qt::AlignRight},
    {"Power, last 60 s", "", Qt::AlignLeft},
};

// The texts of a row in column order (the channel and the sparkline drawn apart).
const std::string* CellText(const UnitRowTexts& texts, int column)
{
    switch (column) {
        case CUnitTable::kState:
            return &texts.state;
        case CUnitTable::kFrequency:
            return &texts.frequency;
        case CUnitTable::kPowerDbm:
            return &texts.powerDbm;
        case CUnitTable::kPowerWatt:
            return &texts.powerWatt;
        case CUnitTable::kTemperature:
            return &texts.temperature;
        case CUnitTable::kBattery:
            return &texts.battery;
        // The serial number also ends here; BuildRow draws it elided before it would ask for a
        // text.
        default:
            return nullptr;
    }
}

// The size is in logical pixels. At a ratio of 2, 300 x 24 gives a pixmap of 600 x 48 that is
// still drawn on in 300 x 24 coordinates. The contents are undefined until the caller fills them.
QPixmap MakePicture(QSize size, qreal ratio)
{
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

}  // namespace

CUnitTable::CUnitTable(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background before painting, so paintEvent has to cover all of the
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lets the table take the keyboard focus by Tab or click, which the arrow keys and Enter need.
    setFocusPolicy(Qt::StrongFocus);
    MeasureColumns();
    BuildHeader();
}

void CUnitTable::MeasureColumns()
{
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    // The titles are measured in bold because BuildHeader draws them in bold.
    const QFontMetrics boldMetrics(bold);
    for (int column = 0; column < kColumnCount; ++column) {
        const ColumnLayout& layout = kColumns[column];
        int content = column == kSparkline
                          ? kSparklineWidth
                          : metrics.horizontalAdvance(QString::fromUtf8(layout.widest));
        // The room for the arrow is reserved whether or not a unit is followed, so the column
        // keeps its width when the followed unit changes.
        if (column == kChannel) content += kMarkerWidth + kCellPadding;
        const int title = boldMetrics.horizontalAdvance(QString::fromUtf8(layout.title));
        // The wider of content and title counts: content 50 and title 62 give 62 + 2 * 6 = 74.
        m_widths[static_cast<std::size_t>(column)] = std::max(content, title) + 2 * kCellPadding;
    }
    m_nRowHeight = metrics.height() + kRowPadding;
}

int CUnitTable::ContentWidth() const
{
    int width = 0;
    for (int columnWidth : m_widths) width += columnWidth;
    return width;
}

int CUnitTable::BandWidth() const
{
    // The title band and the rows run the whole width of the table.
    return std::max(width(), ContentWidth());
}

// BuildRow draws sparkline pixels without scaling, so the geometry in a row must have been
// computed for this size to fit its frame. A row height of 24 leaves 24 - 2 * 3 = 18 pixels.
QSize CUnitTable::SparklineSize() const
{
    return {kSparklineWidth, m_nRowHeight - 2 * kSparklineInset};
}

QSize CUnitTable::sizeHint() const
{
    // The added 1 is the header, which is as tall as a row.
    return {ContentWidth(), m_nRowHeight * (1 + static_cast<int>(m_rows.size()))};
}

// Row 0 starts one row height down, below the header. An index equal to the number of rows gives
// the place just under the last row, which paintEvent uses.
QRect CUnitTable::RowRect(int index) const
{
    return {0, m_nRowHeight * (1 + index), BandWidth(), m_nRowHeight};
}

int CUnitTable::RowAt(int y) const
{
    // With a row height of 24, y = 50 gives 50 / 24 - 1 = 1, the second row. A y of 10 lies in the
    // header and gives -1.
    const int index = y / m_nRowHeight - 1;
    return y >= 0 && index >= 0 && index < static_cast<int>(m_rows.size()) ? index : -1;
}

int CUnitTable::IndexOf(int channel) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].channel == channel) return static_cast<int>(i);
    return -1;
}

void CUnitTable::SetRows(std::vector<UnitTableRow> rows)
{
    // Compared before the move below, which takes the old rows out of m_rows.
    const bool countChanged = rows.size() != m_rows.size();
    std::vector<UnitTableRow> previous = std::move(m_rows);
    m_rows = std::move(rows);
    m_pictures.resize(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Rows are compared by position, so a unit that moved is drawn again, as its stripe may
        // differ too. A picture just added by the resize is null and is always built.
        if (i < previous.size() && previous[i] == m_rows[i] && !m_pictures[i].isNull()) continue;
        BuildRow(i);
        // When the number of rows changed, the full update below covers this row.
        if (!countChanged) update(RowRect(static_cast<int>(i)));
    }
    if (countChanged) {
        updateGeometry();
        update();
    }
    // Runs once the new rows are in place, so a receiver of the signal finds the current table. No
    // row needs redrawing, since none of them carries the lost channel.
    if (m_selected != 0 && IndexOf(m_selected) < 0) {
        m_selected = 0;
        emit selectionChanged(0);
    }
}

QString CUnitTable::ElidedSerial(const UnitTableRow& row) const
{
    // Elides on the left, so the end of a long serial number stays readable. The width is that of
    // the cell without its padding, as in BuildRow.
    return fontMetrics().elidedText(QString::fromStdString(row.texts.serial), Qt::ElideLeft,
                                    m_widths[kSerial] - 2 * kCellPadding);
}

QString CUnitTable::ShownSerial(int index) const
{
    // The checked access throws std::out_of_range for an index without a row; a negative one
    // becomes a huge unsigned value and throws too.
    return ElidedSerial(m_rows.at(static_cast<std::size_t>(index)));
}

void CUnitTable::SelectChannel(int channel)
{
    // A channel without a row clears the selection instead.
    if (IndexOf(channel) < 0) channel = 0;
    if (channel == m_selected) return;
    // The old row is looked up before m_selected changes. BuildRow reads m_selected, so the new
    // value must be set before the two rows are drawn.
    const int before = IndexOf(m_selected);
    m_selected = channel;
    for (int index : {before, IndexOf(channel)}) {
        // There is no old row when nothing was selected and no new one when the selection is
        // cleared.
        if (index < 0) continue;
        BuildRow(static_cast<std::size_t>(index));
        update(RowRect(index));
    }
    emit selectionChanged(channel);
}

void CUnitTable::BuildHeader()
{
    const int bandWidth = BandWidth();
    m_header = MakePicture(QSize(bandWidth, m_nRowHeight), devicePixelRatioF());
    QPainter dc(&m_header);
    dc.fillRect(QRect(0, 0, bandWidth, m_nRowHeight), palette().color(QPalette::Button));
    QFont bold = font();
    bold.setBold(true);
    dc.setFont(bold);
    dc.setPen(palette().color(QPalette::ButtonText));
    int x = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        const int width = m_widths[static_cast<std::size_t>(column)];
        const QRect cell(x + kCellPadding, 0, width - 2 * kCellPadding, m_nRowHeight);
        dc.drawText(cell, static_cast<int>(kColumns[column].alignment | Qt::AlignVCenter),
                    QString::fromUtf8(kColumns[column].title));
        x += width;
    }
    dc.setPen(palette().color(QPalette::Mid));
    // The line takes the lowest pixel row of the header, directly above row 0.
    dc.drawLine(0, m_nRowHeight - 1, bandWidth, m_nRowHeight - 1);
}

// Draws one row into a new picture and puts it in place of the old one. It does not ask for a
// repaint; the callers do that where one is needed.
void CUnitTable::BuildRow(std::size_t index)
{
    const UnitTableRow& row = m_rows[index];
    const bool selected = row.channel == m_selected;
    const int width = BandWidth();
    QPixmap picture = MakePicture(QSize(width, m_nRowHeight), devicePixelRatioF());
    QPainter dc(&picture);
    // The selection colour wins over the stripes, in which odd indexes take the alternate colour.
    const QColor background = selected ? palette().color(QPalette::Highlight)
                              : index % 2 ? palette().color(QPalette::AlternateBase)
                                          : palette().color(QPalette::Base);
    dc.fillRect(QRect(0, 0, width, m_nRowHeight), background);
    // A selected row keeps the highlight text colour even when its unit is gone.
    const QColor text = selected      ? palette().color(QPalette::HighlightedText)
                        : row.texts.gone ? palette().color(QPalette::Disabled, QPalette::Text)
                                         : palette().color(QPalette::Text);
    dc.setPen(text);

    int x = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        const int columnWidth = m_widths[static_cast<std::size_t>(column)];
        const QRect cell(x + kCellPadding, 0, columnWidth - 2 * kCellPadding, m_nRowHeight);
        const int alignment = static_cast<int>(kColumns[column].alignment | Qt::AlignVCenter);
        if (column == kChannel) {
            if (row.followed) {
                // A small arrow marks the unit the main window follows.
                const int top = (m_nRowHeight - kMarkerHeight) / 2;
                // In a row 24 high, top is (24 - 9) / 2 = 7, so the arrow runs from 7 to 15 with
                // its tip at 11.
                const QPolygon marker({QPoint(cell.left(), top),
                                       QPoint(cell.left() + kMarkerWidth, top + kMarkerHeight / 2),
                                       QPoint(cell.left(), top + kMarkerHeight - 1)});
                dc.setBrush(text);
                dc.drawPolygon(marker);
                // Without this reset the sparkline frame would be filled with the text colour.
                dc.setBrush(Qt::NoBrush);
            }
            dc.drawText(cell, alignment, QString::fromStdString(row.texts.channel));
        } else if (column == kSerial) {
            dc.drawText(cell, alignment, ElidedSerial(row));
        } else if (column == kSparkline) {
            const QSize size = SparklineSize();
            const QPoint origin(cell.left(), kSparklineInset);
            dc.setPen(selected ? text : QColor(kArtLightGrey));
            // Qt draws the right and bottom edges of a rectangle one pixel beyond its size.
            // Together with the shift up and left, the frame lies just outside the plot: for a
            // width of 120 its sides are at -1 and 120, and the pixels 0 to 119 stay free.
            dc.drawRect(QRect(origin, size).adjusted(-1, -1, 0, 0));
            dc.setPen(selected ? text : row.texts.gone ? QColor(kArtGrey) : QColor(kArtDarkBlue));
            for (const std::vector<SparklinePixel>& line : row.sparkline.lines) {
                QPolygon polyline;
                polyline.reserve(static_cast<int>(line.size()));
                for (const SparklinePixel& pixel : line) polyline << origin + QPoint(pixel.x, pixel.y);
                // A polyline needs two points to show anything, so a stretch of one reading is
                // drawn as a point.
                if (polyline.size() == 1)
                    dc.drawPoint(polyline.front());
                else
                    dc.drawPolyline(polyline);
            }
            // Gives the text pen back to whatever is drawn after the sparkline.
            dc.setPen(text);
        } else if (const std::string* value = CellText(row.texts, column)) {
            dc.drawText(cell, alignment, QString::fromStdString(*value));
        }
        x += columnWidth;
    }
    // The painter must let go of the picture before the picture is moved away.
    dc.end();
    m_pictures[index] = std::move(picture);
    ++m_nPicturesBuilt;
}

// Measures first, because the header and the rows are laid out with the new widths and height. The
// layout is told as well, since the size hint may have changed.
void CUnitTable::RebuildAll()
{
    MeasureColumns();
    BuildHeader();
    for (std::size_t i = 0; i < m_rows.size(); ++i) BuildRow(i);
    updateGeometry();
    update();
}

void CUnitTable::paintEvent(QPaintEvent* event)
{
    QPainter dc(this);
    const QRect exposed = event->rect();
    if (exposed.top() < m_nRowHeight) dc.drawPixmap(0, 0, m_header);
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        const QRect place = RowRect(static_cast<int>(i));
        if (exposed.intersects(place)) dc.drawPixmap(place.topLeft(), m_pictures[i]);
    }
    // Below the rows, where the table is taller than they are.
    const int rowsBottom = RowRect(static_cast<int>(m_rows.size())).top();
    // Only the exposed part is filled. When the rows reach past the bottom edge, the intersection
    // is empty and nothing is drawn.
    dc.fillRect(exposed & QRect(0, rowsBottom, width(), height()), palette().color(QPalette::Base));
}

void CUnitTable::mousePressEvent(QMouseEvent* event)
{
    const int index = RowAt(event->position().toPoint().y());
    // A press on the header or below the rows leaves the selection as it is.
    if (index >= 0) SelectChannel(m_rows[static_cast<std::size_t>(index)].channel);
    QWidget::mousePressEvent(event);
}

void CUnitTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = RowAt(event->position().toPoint().y());
    if (index < 0) return;
    const int channel = m_rows[static_cast<std::size_t>(index)].channel;
    // Selects before reporting, so a receiver of activated finds the unit selected. If the channel
    // is already selected, this call does nothing.
    SelectChannel(channel);
    emit activated(channel);
}

void CUnitTable::keyPressEvent(QKeyEvent* event)
{
    // This is -1 when nothing is selected. Up then gives max(-2, 0) = 0 and Down gives min(0,
    // last) = 0, so either key starts at the first row. At the ends of the table the selection
    // stays where it is.
    const int index = IndexOf(m_selected);
    const int last = static_cast<int>(m_rows.size()) - 1;
    switch (event->key()) {
        case Qt::Key_Up:
            if (last >= 0) SelectChannel(m_rows[static_cast<std::size_t>(std::max(index - 1, 0))].channel);
            return;
        case Qt::Key_Down:
            if (last >= 0)
                SelectChannel(m_rows[static_cast<std::size_t>(std::min(index + 1, last))].channel);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a selection the key goes on to QWidget, which leaves it to the parent.
            if (m_selected != 0) {
                emit activated(m_selected);
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

void CUnitTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pictures depend on the width but not on the height of the table, so a change of height
    // alone keeps them.
    if (event->size().width() == event->oldSize().width()) return;
    BuildHeader();
    for (std::size_t i = 0; i < m_rows.size(); ++i) BuildRow(i);
}

void CUnitTable::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Fonts and palette colours are drawn into the stored pictures, so a repaint alone would still
    // show the old ones.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) RebuildAll();
}
