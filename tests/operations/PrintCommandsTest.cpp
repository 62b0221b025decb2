// The print commands on a view with a finished trace: File > Print through its dialog into a
// PDF file, the failure when that file cannot be written, and the preview of the same page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "operations/PrintJob.h"
#include "presentation/ZantrelView.h"
#include "shell/ZantrelDoc.h"
#include "support/ViewFixture.h"

namespace {

// Runs the view's print commands for real, with their modal dialogs answered from a timer.
// RunFinishedTrace gives the document a snapshot to print, PrintToFile points the printer from
// ActivePrinter at a PDF file before the command starts, and WhileModal runs the command and
// accepts or rejects its dialog. The outcome is read from the pages in the PDF, the messages the
// fixture collected, or the preview's own page count.
constexpr char kPrintFailed[] = "Could not start print job.";
// Modal dialogs are looked for every 50 ms, for at most 10 s.
constexpr int kDialogPollMs = 50;
constexpr int kDialogPolls = 200;

// Starts the view and runs a two-second trace to its end with the tick driven by hand, then
// repaints so the document holds the snapshot of the finished plot.
void RunFinishedTrace(ViewFixture& fixture)
{
    fixture.Start();
    CZantrelView& view = fixture.View();
    view.m_editPeriod->setText(QStringLiteral("2"));
    view.OnTracePlay();
    // Three ticks, one more than the period in seconds, have to be enough to end the trace; the
    // check below confirms it.
    for (int tick = 0; tick < 3; ++tick) view.OnTimer(kIdTraceTimer);
    ASSERT_FALSE(view.m_bTraceRunning);
    // repaint paints before it returns, where update would only queue the painting and the
    // snapshot check could come too early.
    view.repaint();
    ASSERT_TRUE(fixture.Document().m_pSnapshot);
}

// Calls `handle` with the first modal dialog of type Dialog once it is up, while `command`
// runs its event loop. Returns whether the dialog was found.
template <typename Dialog>
bool WhileModal(const std::function<void()>& command, const std::function<void(Dialog&)>& handle)
{
    bool found = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(kDialogPollMs);
    // Ticks arrive while the command's event loop runs. Capturing by reference works because
    // command() returns before these locals end.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped before the handler, so that a handler which processes events cannot be
            // entered a second time.
            poll.stop();
            found = true;
            handle(*dialog);
        } else if (++polls > kDialogPolls) {
            // Reached on the 201st tick without the wanted dialog, after about 201 x 50 = 10050
            // ms. Closing another modal dialog lets the command return, and the test then fails on
            // found instead of hanging.
            poll.stop();
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    // Must start before the command, which does not return until its dialog is closed.
    poll.start();
    command();
    poll.stop();
    return found;
}

// Returns -1 for a file that cannot be opened or has no PDF header, which keeps it apart from a
// count of 0. The newline in the search text leaves out the "/Type /Pages" node of the page tree.
int PdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF-")) return -1;
    return static_cast<int>(pdf.count("/Type /Page\n"));
}

// Setting the PDF format explicitly keeps the tests independent of the printers installed on the
// machine.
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
    PrintToFile(ActivePrinter(), path);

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
    PrintToFile(ActivePrinter(), path);

    ASSERT_TRUE(WhileModal<QPrintDialog>([&] { fixture.View().OnFilePrint(); },
                                         [](QPrintDialog& dialog) { dialog.reject(); }));
    // Cancelling is no failure: it leaves neither a file nor a message.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(fixture.m_messages.empty());
}

TEST(PrintCommands, UnwritableOutputIsReportedNotSilentlyDropped)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    // The folders "missing/folder" are not created in the new temporary folder, so the PDF file
    // cannot be opened for writing.
    PrintToFile(ActivePrinter(), folder.filePath(QStringLiteral("missing/folder/trace.pdf")));

    ASSERT_TRUE(WhileModal<QPrintDialog>([&] { fixture.View().OnFilePrint(); },
                                         [](QPrintDialog& dialog) { dialog.accept(); }));
    // Asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(fixture.m_messages.size(), 1u);
    EXPECT_EQ(fixture.m_messages[0].text, QString::fromLatin1(kPrintFailed));
}

TEST(PrintCommands, JobWithoutSnapshotStillGivesOneEmptyPage)
{
    // RunFinishedTrace is left out on purpose here, so no trace has been run or painted before the
    // job.
    ViewFixture fixture;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    PrintToFile(printer, path);

    ASSERT_TRUE(PrintTracePage(fixture.View(), printer));
    EXPECT_EQ(PdfPageCount(path), 1);
}

TEST(PrintCommands, PreviewShowsTheOnePageOfThePrinterThatPrints)
{
    ViewFixture fixture;
    RunFinishedTrace(fixture);
    QTemporaryDir folder;
    PrintToFile(ActivePrinter(), folder.filePath(QStringLiteral("preview.pdf")));

    // Stays -1 if the preview widget is not found, so the page check fails in that case too.
    int pages = -1;
    const QPrinter* previewed = nullptr;
    const bool shown = WhileModal<QPrintPreviewDialog>(
        [&] { fixture.View().OnFilePrintPreview(); },
        [&](QPrintPreviewDialog& dialog) {
            previewed = dialog.printer();
            if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
                // Makes the preview ask for its pages now; before that the page count need not be
                // final.
                preview->updatePreview();
                pages = preview->pageCount();
            }
            // Ends the dialog's event loop, so that OnFilePrintPreview returns.
            dialog.reject();
        });

    ASSERT_TRUE(shown);
    EXPECT_EQ(previewed, &ActivePrinter());
    EXPECT_EQ(pages, 1);
}

TEST(PrintCommands, PageRectangleIsThePrintableAreaAtTheOrigin)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // This rectangle is offset by the margins, while a painter on the printer starts at the corner
    // of the printable area by default. Hence the size must agree but the origin must be (0, 0).
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect page = PageDrawRect(printer);
    EXPECT_EQ(page.topLeft(), QPoint(0, 0));
    EXPECT_EQ(page.size(), printable.size());
    EXPECT_EQ(page.size(), QSize(printer.width(), printer.height()));
}
