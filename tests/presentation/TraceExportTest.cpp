// Export of the trace through the view: CSV rows of the whole trace or the shown window, the
// plot as PNG and SVG pictures drawn where the window draws it, and failures told.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <charconv>

#include "measurement/TracePlotGeometry.h"
#include "presentation/ZantrelView.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

namespace {

constexpr QRgb kTraceColour = qRgb(10, 10, 200);
constexpr QRgb kNewestColour = qRgb(0, 0, 255);
// Circles around the samples are filled white: their outline is this far from the sample.
constexpr int kCircleReach = 3;
// Only a trace longer than 700 samples has the gap: the 1001-sample trace leaves one at 700, while
// in the 11-sample traces the index is never reached and every sample is a real value.
constexpr int kGapIndex = 700;

// An ended trace of `period` samples, 0.01 dBm apart from -4 dBm on, one gap among them.
void EndTrace(CZantrelView& view, int period)
{
    // Fills the history by hand instead of recording it tick by tick, so that a trace of any
    // needed length is there at once. The period must fit into m_traceData, since the loop writes
    // one element per sample.
    TraceHistory& trace = view.Followed().Trace().History();
    for (int i = 0; i < period; ++i)
        trace.m_traceData[static_cast<std::size_t>(i)] =
            i == kGapIndex ? kTraceGap : -4.0 + 0.01 * i;
    trace.m_nTracePeriod = period;
    trace.m_nTraceCount = std::min(period, kLastWindowPosition);
    // A period shorter than kTraceWindow would give a negative offset, so it is held at 0 and the
    // window then begins at the first sample. A longer trace has its window moved to the end.
    trace.m_nTraceOffset = std::max(0, period - kTraceWindow);
    trace.m_bTraceRunning = false;
    // The samples went straight into the history, so the change has to be announced by hand before
    // the plot is drawn from it.
    view.Followed().Trace().HistoryChanged();
    view.PlotTrace();
}

QStringList LinesOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty list, so the callers' check of the line count
    // stops the test before a line is indexed.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty string too many. Dropping it makes the
    // size the number of rows.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

double ReadBack(const QString& text)
{
    // The copy has to outlive the parse, because from_chars works on raw pointers into it.
    // from_chars ignores the locale and gives the nearest double, which lets the caller compare
    // exactly; text that is no number leaves the value at 0.0.
    const std::string digits = text.toStdString();
    double value = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Whether a pixel within `reach` of (x, y) matches `wanted`.
bool Near(const QImage& image, int x, int y, int reach, const std::function<bool(QRgb)>& wanted)
{
    // Searches a square of 2 * reach + 1 pixels a side, so 7 by 7 for a reach of 3. The rect check
    // comes first because the square may stick out over the edge of the image, where pixel() must
    // not be asked.
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (image.rect().contains(x + dx, y + dy) && wanted(image.pixel(x + dx, y + dy)))
                return true;
    return false;
}

// The trace's line and circles, or the newest sample's circle.
bool IsTraceColour(QRgb pixel)
{
    // The mask drops the alpha byte, so only red, green and blue are compared, and they must match
    // exactly.
    const QRgb colour = pixel & 0xFFFFFF;
    return colour == (kTraceColour & 0xFFFFFF) || colour == (kNewestColour & 0xFFFFFF);
}

// Antialiased: mostly the trace's blue.
bool IsTraceBlue(QRgb pixel)
{
    // Half covered on white, the line's (10, 10, 200) becomes about (132, 132, 227) and still
    // passes. White itself has plenty of blue but fails on red and green.
    return qBlue(pixel) > 150 && qRed(pixel) < 140 && qGreen(pixel) < 140;
}

}  // namespace

TEST(TraceExport, CsvHoldsEverySampleOfTheChosenRange)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    // 1001 samples are more than the shown window holds, so the two ranges give different files,
    // and the gap at 700 lies in both.
    EndTrace(view, 1001);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TraceHistory& trace = view.Followed().Trace().History();

    const QString whole = dir.filePath(QStringLiteral("whole.csv"));
    ASSERT_TRUE(view.ExportTrace(whole, TraceExportFormat::Csv, TraceExportRange::WholeTrace));
    QStringList lines = LinesOf(whole);
    ASSERT_EQ(lines.size(), 1 + 1001);
    EXPECT_EQ(lines[0], "time_s,power_dbm,power_w");
    for (int i = 0; i < 1001; ++i) {
        const QStringList fields = lines[i + 1].split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 3) << i;
        EXPECT_EQ(fields[0].toInt(), i);
        if (i == kGapIndex) {
            // A gap keeps its row and its time with both powers empty, so row i + 1 is sample i
            // throughout. It is skipped below because an empty field would read back as 0.0.
            EXPECT_EQ(lines[i + 1], "700,,");
            continue;
        }
        // Compared for equality, not nearness: the file must carry enough digits to give back the
        // very same double.
        EXPECT_EQ(ReadBack(fields[1]), trace.m_traceData[static_cast<std::size_t>(i)]) << i;
    }

    const QString window = dir.filePath(QStringLiteral("window.csv"));
    ASSERT_TRUE(view.ExportTrace(window, TraceExportFormat::Csv, TraceExportRange::ShownWindow));
    lines = LinesOf(window);
    ASSERT_EQ(lines.size(), 1 + 450);
    // The window is the last 450 samples, 1001 - 450 = 551 up to 1000. Their times still count
    // from the start of the trace, not of the window.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("551,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("1000,"))) << lines.last().toStdString();
    EXPECT_TRUE(fixture.m_messages.empty());
}

TEST(TraceExport, PicturesDrawTheTraceWhereTheWindowDrawsIt)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    EndTrace(view, 11);
    const QImage window = TraceWindow(view).Plot().toImage();
    const std::vector<PlotPoint>& points = view.Followed().Trace().Plot().points;
    ASSERT_EQ(points.size(), 11u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString png = dir.filePath(QStringLiteral("trace.png"));
    ASSERT_TRUE(view.ExportTrace(png, TraceExportFormat::Png, TraceExportRange::WholeTrace));
    const QImage picture(png);
    // The PNG is twice the plot's size in both directions, which is why positions and reach are
    // doubled when it is searched below.
    ASSERT_EQ(picture.size(), QSize(2 * kPlotWidth, 2 * kPlotHeight));

    const QString svg = dir.filePath(QStringLiteral("trace.svg"));
    ASSERT_TRUE(view.ExportTrace(svg, TraceExportFormat::Svg, TraceExportRange::WholeTrace));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, kPlotWidth, kPlotHeight));
    QImage drawing(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it needs a known background before the SVG is drawn
    // onto it.
    drawing.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels of its image are read.
        QPainter painter(&drawing);
        renderer.render(&painter);
    }

    for (const PlotPoint& point : points) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        // All three pictures are searched at the same plot points. The reach goes out to the
        // circle's outline because the sample's own pixel may be white.
        EXPECT_TRUE(Near(window, point.x, point.y, kCircleReach, IsTraceColour));
        EXPECT_TRUE(Near(picture, 2 * point.x, 2 * point.y, 2 * kCircleReach, IsTraceColour));
        EXPECT_TRUE(Near(drawing, point.x, point.y, kCircleReach, IsTraceBlue));
    }
    // Away from the trace both pictures are as empty as the window: the middle of the
    // grid's lowest cell holds no trace (the samples rise from the bottom left).
    EXPECT_FALSE(Near(window, 480, 195, 5, IsTraceColour));
    // The same spot as in the window, doubled: 480, 195 with reach 5 becomes 960, 390 with reach
    // 10.
    EXPECT_FALSE(Near(picture, 960, 390, 10, IsTraceColour));
    EXPECT_FALSE(Near(drawing, 480, 195, 5, IsTraceBlue));
}

TEST(TraceExport, AFailureIsToldNamingTheFileAndLeavesNoFile)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    EndTrace(view, 11);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TraceExportFormat format :
         {TraceExportFormat::Csv, TraceExportFormat::Png, TraceExportFormat::Svg}) {
        // Emptied for each format, so that the single message counted below belongs to this
        // export.
        fixture.m_messages.clear();
        // The folder "gone" is never created, so the file cannot be opened in any of the formats,
        // although the folder above it exists.
        const QString path = dir.filePath(QStringLiteral("gone/trace"));
        EXPECT_FALSE(view.ExportTrace(path, format, TraceExportRange::WholeTrace));
        ASSERT_EQ(fixture.m_messages.size(), 1u);
        const MessageRequest& message = fixture.m_messages[0];
        EXPECT_EQ(message.text,
                  "The trace could not be exported to " + path + ".\nNo such file or directory");
        EXPECT_EQ(message.caption, "Corvane Pelomar II");
        EXPECT_EQ(message.owner, &view);
    }
    // Neither a partly written file nor the missing folder may have been created on the way.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
