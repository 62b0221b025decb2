// The trace plot: built off-screen in one piece from the session's plot of the trace, and
// handed to the plot window. It is built when the trace changes, not when the view paints.
// The same drawing goes onto the pictures a trace export writes.
#include <QPainter>

#include "measurement/TracePlotGeometry.h"
#include "presentation/PaintHelpers.h"
#include "presentation/ZantrelView.h"

namespace {
constexpr QColor kTraceColour(10, 10, 200);
constexpr QColor kNewestSampleColour(0, 0, 255);

QPoint ToQPoint(const PlotPoint& point)
{
    return QPoint(point.x, point.y);
}

void DrawSampleCircle(QPainter& dc, const PlotPoint& centre)
{
    // Qt fits the ellipse inside this rectangle, so the circle reaches the half size to each side
    // of the centre.
    dc.drawEllipse(QRect(centre.x - kSampleCircleHalfSize, centre.y - kSampleCircleHalfSize,
                         2 * kSampleCircleHalfSize, 2 * kSampleCircleHalfSize));
}
}  // namespace

// Draws into a fresh pixmap and passes it on whole, so the plot window is not handed a half-drawn
// picture.
void CZantrelView::PlotTrace()
{
    QPixmap plot(kPlotWidth, kPlotHeight);
    {
        // The inner block destroys the painter, and so ends painting on the pixmap, before the
        // pixmap is handed over.
        QPainter dc(&plot);
        DrawTracePlot(dc);
    }
    m_wndTrace->ShowPlot(plot);
}

void CZantrelView::DrawTracePlot(QPainter& dc) const
{
    // A new pixmap has undefined contents, so the whole area is filled before anything else is
    // drawn.
    dc.fillRect(QRect(0, 0, kPlotWidth, kPlotHeight), Qt::white);
    // In opaque mode Qt also paints the background behind text and in the gaps of dotted lines,
    // here in white.
    dc.setBackgroundMode(Qt::OpaqueMode);
    dc.setBackground(Qt::white);
    const TracePlotGeometry& geometry = m_followed.Trace().Plot();
    DrawTraceAxes(dc, geometry);

    // The white brush fills the circles, which hides the part of a line that runs beneath them.
    // The lines therefore have to be drawn first.
    dc.setBrush(Qt::white);
    dc.setPen(QPen(kTraceColour, 1));
    for (const PlotLine& line : geometry.lines) dc.drawLine(ToQPoint(line.from), ToQPoint(line.to));
    for (const PlotPoint& circle : geometry.circles) DrawSampleCircle(dc, circle);
    // Drawn last, so the newest sample's circle lies on top of those it overlaps. It is
    // dereferenced only when there is one.
    if (geometry.newestCircle) {
        dc.setPen(QPen(kNewestSampleColour, 1));
        DrawSampleCircle(dc, *geometry.newestCircle);
    }
}

void CZantrelView::DrawTraceAxes(QPainter& dc, const TracePlotGeometry& geometry) const
{
    // The save and restore confine the dotted pen and the label font to the grid. The font and pen
    // set after the restore stay on the painter, and DrawTracePlot sets its own pen afterwards.
    dc.save();
    dc.setPen(QPen(Qt::black, 1, Qt::DotLine));
    dc.setFont(m_fontLabel);
    // One index serves both axes, so each of the four arrays must hold at least kGridLines
    // entries.
    for (int j = 0; j < kGridLines; ++j) {
        const PlotLabel& time = geometry.timeLabels[static_cast<std::size_t>(j)];
        const PlotLabel& value = geometry.valueLabels[static_cast<std::size_t>(j)];
        TextOut(dc, time.position.x, time.position.y, QString::fromStdString(time.text));
        TextOut(dc, value.position.x, value.position.y, QString::fromStdString(value.text));
        const PlotLine& vertical = geometry.verticalGridLines[static_cast<std::size_t>(j)];
        const PlotLine& horizontal = geometry.horizontalGridLines[static_cast<std::size_t>(j)];
        dc.drawLine(ToQPoint(vertical.from), ToQPoint(vertical.to));
        dc.drawLine(ToQPoint(horizontal.from), ToQPoint(horizontal.to));
    }
    dc.restore();

    // The axis titles use the plain default face of an off-screen picture.
    dc.setFont(font());
    dc.setPen(QPen(Qt::black));
    // Taken after the font is set, so that the titles are measured in the face they are drawn in.
    const QFontMetrics metrics = dc.fontMetrics();
    const PlotPoint timeTitle = TimeAxisTitlePosition(metrics.horizontalAdvance(m_strTimeAxis));
    TextOut(dc, timeTitle.x, timeTitle.y, m_strTimeAxis);
    // The layout gives each piece of the title its own position, so the pieces are drawn one by
    // one.
    for (const PlotLabel& character :
         ValueAxisTitleLayout(m_strPowerAxis.toStdString(),
                              metrics.horizontalAdvance(m_strPowerAxis), metrics.height()))
        TextOut(dc, character.position.x, character.position.y,
                QString::fromStdString(character.text));
}
