// The print commands on a view with a finished trace: File > Print through its dialog into a
// PDF file, the failure when that file cannot be written, and the preview of the same page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "measurement/PrintLayout.h"
#include "operations/PrintJob.h"
#include "presentation/ZantrelView.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

namespace {

// Drives a view's print and preview commands from outside and judges the results by the files,
// messages and pages they leave. The dialog tests share a path: finish a trace, point the shared
// ProcessPrinter() at a file in a temporary folder, then run the command under WhileModal, whose
// timer answers the dialog while the command is blocked in it. Other tests skip the dialog and
// call PrintPage with a printer of their own. Output is checked by counting page objects in the
// PDF, or by rendering it and searching for the frame's edges.
constexpr char kPrintFailed[] = "Could not start print job.";
// Modal dialogs are looked for every 50 ms, for at most 10 s.
constexpr int kDialogPollMs = 50;
constexpr int kDialogPolls = 200;

// Starts the view and runs a two-second trace to its end with the tick driven by hand.
void RunFinishedTrace(ViewFixture& fixture)
{
    fixture.Start();
    CZantrelView& view = fixture.View();
    Edit(view, kIdEditPeriod).setText(QStringLiteral("2"));
    view.OnTracePlay();
    // Calling OnTimer directly spares the test the two seconds of waiting; with a period of 2 the
    // trace has ended by the third tick.
    for (int tick = 0; tick < 3; ++tick) view.OnTimer(kIdTraceTimer);
    // A failed ASSERT here returns from this helper alone; the calling test still runs on.
    ASSERT_FALSE(view.Followed().Trace().History().m_bTraceRunning);
}

// The page as the print command draws it: the picture of the trace area taken now.
bool PrintTracePage(CZantrelView& view, QPrinter& printer)
{
    return PrintPage(printer, [&view](QPainter& page, const QRect& rectDraw) {
        // OnPrint draws the stored snapshot and leaves the page blank when there is none, so the
        // snapshot has to be taken first.
        view.TakeSnapshot();
        view.OnPrint(page, rectDraw);
    });
}

// Calls `handle` with the first modal dialog of type Dialog once it is up, while `command`
// runs its event loop. Returns whether the dialog was found.
template <typename Dialog>
bool WhileModal(const std::function<void()>& command, const std::function<void(Dialog&)>& handle)
{
    // The locals are captured by reference, which holds because the timer dies with this call.
    // `handle` must close the dialog: polling has stopped by then, so nothing else would end the
    // command's event loop.
    bool found = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(kDialogPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped before `handle` runs, so that a handler which processes events is not
            // entered a second time.
            poll.stop();
            found = true;
            handle(*dialog);
        } else if (++polls > kDialogPolls) {
            poll.stop();
            // Out of time: whatever modal widget is up gets closed so that `command` can return
            // and the test fails instead of hanging.
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    // Started before the command, because `command` does not return until its dialog has closed.
    poll.start();
    command();
    poll.stop();
    return found;
}

// Returns -1 for a file that is missing or is not a PDF, which keeps that case apart from a PDF
// with no pages.
int PdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF-")) return -1;
    // The newline in the pattern keeps the page tree's "/Type /Pages" out of the count.
    return static_cast<int>(pdf.count("/Type /Page\n"));
}

// Renders the first page of a PDF with poppler's pdftoppm; null when it is not installed.
constexpr int kRenderDpi = 100;
constexpr int kRenderTimeoutMs = 30000;
QImage RenderPdf(const QString& pdf, const QString& outputPrefix)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty()) return {};
    QProcess render;
    // With -singlefile the tool adds no page number, so the picture is exactly the prefix plus
    // ".png".
    render.start(tool, {QStringLiteral("-r"), QString::number(kRenderDpi), QStringLiteral("-png"),
                        QStringLiteral("-singlefile"), pdf, outputPrefix});
    // A tool that fails to start, runs past the timeout or exits with an error also gives a null
    // image.
    if (!render.waitForFinished(kRenderTimeoutMs) || render.exitCode() != 0) return {};
    return QImage(outputPrefix + QStringLiteral(".png"));
}

// Settings stay on the printer after the call, so each test that uses ProcessPrinter() sets its
// own path rather than inherit one from an earlier test's deleted folder.
void PrintToFile(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
}

}  // namespace

TEST(PrintCommands, PrintThroughTheDialogWritesOnePdfPage)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("trace.pdf"));
    PrintToFile(ProcessPrinter(), path);

    const bool shown = WhileModal<QPrintDialog>([&] { fixture.View().OnFilePrint(); },
                                                [](QPrintDialog& dialog) { dialog.accept(); });

    ASSERT_TRUE(shown);
    EXPECT_EQ(PdfPageCount(path), 1);
    EXPECT_TRUE(fixture.m_messages.empty());
}

TEST(PrintCommands, CancelledDialogPrintsNothing)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cancelled.pdf"));
    PrintToFile(ProcessPrinter(), path);

    ASSERT_TRUE(WhileModal<QPrintDialog>([&] { fixture.View().OnFilePrint(); },
                                         [](QPrintDialog& dialog) { dialog.reject(); }));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(fixture.m_messages.empty());
}

TEST(PrintCommands, UnwritableOutputIsReportedNotSilentlyDropped)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    // The parent folders do not exist, so opening the file fails whatever rights the test runs
    // with.
    PrintToFile(ProcessPrinter(), folder.filePath(QStringLiteral("missing/folder/trace.pdf")));

    ASSERT_TRUE(WhileModal<QPrintDialog>([&] { fixture.View().OnFilePrint(); },
                                         [](QPrintDialog& dialog) { dialog.accept(); }));
    ASSERT_EQ(fixture.m_messages.size(), 1u);
    EXPECT_EQ(fixture.m_messages[0].text, QString::fromLatin1(kPrintFailed));
}

TEST(PrintCommands, JobWithoutSnapshotStillGivesOneEmptyPage)
{
    ViewFixture fixture;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    PrintToFile(printer, path);

    // No trace is run and TakeSnapshot is not called, so OnPrint has nothing to draw; the page
    // must come from PrintPage itself.
    ASSERT_TRUE(PrintPage(printer, [&fixture](QPainter& page, const QRect& rectDraw) {
        fixture.View().OnPrint(page, rectDraw);
    }));
    EXPECT_EQ(PdfPageCount(path), 1);
}

TEST(PrintCommands, PreviewShowsTheOnePageOfThePrinterThatPrints)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    PrintToFile(ProcessPrinter(), folder.filePath(QStringLiteral("preview.pdf")));

    // Stays -1 if the dialog holds no preview widget, which differs from a preview of zero pages.
    int pages = -1;
    const QPrinter* previewed = nullptr;
    const bool shown = WhileModal<QPrintPreviewDialog>(
        [&] { fixture.View().OnFilePrintPreview(); },
        [&](QPrintPreviewDialog& dialog) {
            previewed = dialog.printer();
            if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
                // Makes the widget request its pages now, so that pageCount() does not depend on
                // whether the dialog has already painted.
                preview->updatePreview();
                pages = preview->pageCount();
            }
            dialog.reject();
        });

    ASSERT_TRUE(shown);
    EXPECT_EQ(previewed, &ProcessPrinter());
    EXPECT_EQ(pages, 1);
}

TEST(PrintCommands, PageRectangleIsThePrintableAreaAtTheOrigin)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect page = PageDrawRect(printer);
    EXPECT_EQ(page.topLeft(), QPoint(0, 0));
    EXPECT_EQ(page.size(), printable.size());
    // QPrinter's width and height cover the printable area as long as full-page mode is off, as it
    // is by default.
    EXPECT_EQ(page.size(), QSize(printer.width(), printer.height()));
}

TEST(PrintCommands, PdfPageHoldsTheFrameWhereTheLayoutPutsIt)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("placed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    PrintToFile(printer, path);
    ASSERT_TRUE(PrintTracePage(fixture.View(), printer));

    const QImage page = RenderPdf(path, folder.filePath(QStringLiteral("placed")));
    ASSERT_FALSE(page.isNull()) << "pdftoppm (poppler-utils) could not render the page";

    // Where the frame should be, in device pixels of the printer and then in the rendering.
    const QPixmap& snapshot = *fixture.Snapshot();
    // Read after printing, since PrintTracePage takes the snapshot whose size decides the layout.
    const QRect drawRect = PageDrawRect(printer);
    const PrintRect place =
        ComputePrintRect(drawRect.width(), drawRect.height(), snapshot.width(), snapshot.height());
    const QPoint printableOrigin =
        printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    const double scale = static_cast<double>(kRenderDpi) / printer.resolution();
    // The layout counts from the corner of the printable area but the rendering shows the whole
    // sheet, so the margin is added before scaling. At 1200 dots per inch the scale is 100 / 1200,
    // and a device position of 500 with a margin of 100 lands on rendering pixel 50.
    const auto toPage = [&](int device, int origin) { return (device + origin) * scale; };
    const double left = toPage(place.x, printableOrigin.x());
    const double right = toPage(place.x + place.w, printableOrigin.x());
    const double top = toPage(place.y, printableOrigin.y());
    const double bottom = toPage(place.y + place.h, printableOrigin.y());

    // The first marks met coming in from each side, across the middle of the frame.
    const auto marked = [&](int x, int y) { return qGray(page.pixel(x, y)) < 250; };
    const int midY = static_cast<int>((top + bottom) / 2);
    const int midX = static_cast<int>((left + right) / 2);
    // On a blank page the scans run to the opposite edges, firstX to the last column and lastX to
    // 0, so the comparisons below fail.
    int firstX = 0, lastX = page.width() - 1, firstY = 0, lastY = page.height() - 1;
    while (firstX < page.width() - 1 && !marked(firstX, midY)) ++firstX;
    while (lastX > 0 && !marked(lastX, midY)) --lastX;
    while (firstY < page.height() - 1 && !marked(midX, firstY)) ++firstY;
    while (lastY > 0 && !marked(midX, lastY)) --lastY;
    // At 100 dots per inch this is about 0.4 mm, enough for a thin line rounded to a neighbouring
    // pixel.
    constexpr double kTolerance = 1.5;  // rendering pixels
    EXPECT_NEAR(firstX, left, kTolerance);
    EXPECT_NEAR(lastX, right, kTolerance);
    EXPECT_NEAR(firstY, top, kTolerance);
    EXPECT_NEAR(lastY, bottom, kTolerance);
}
