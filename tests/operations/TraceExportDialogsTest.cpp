// The trace export's questions: where to and in which form (the save dialog, its filters
// and the typed extension), and which samples (Return takes the whole trace).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "operations/DialogExportTrace.h"
#include "operations/TraceExportFile.h"

namespace {

// Runs action on the save dialog once it is up.
void WhenFileDialogIsUp(std::function<void(QFileDialog&)> action)
{
    // The zero timer fires only once an event loop runs, so this must be called before the call
    // that opens the dialog; the dialog's own modal loop then delivers the action. If some other
    // widget is modal at that moment, or none, the action is skipped.
    QTimer::singleShot(0, [action] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            action(*dialog);
    });
}

}  // namespace

TEST(TraceExportFile, FormFollowsTheTypedExtensionElseTheFilter)
{
    const QStringList filters = TraceExportFilters();
    ASSERT_EQ(filters, (QStringList{"CSV file (*.csv)", "PNG image (*.png)", "SVG image (*.svg)"}));
    struct Case {
        const char* path;
        int filter;
        TraceExportFormat format;
    };
    // The filter is an index into the list above. "trace.PNG" is PNG even under the CSV filter, so
    // case does not matter. "trace.v2" has an extension that names no form and "csv" is a bare
    // name without a dot, so both fall back to filter 1, PNG.
    const Case cases[] = {
        {"/data/trace.csv", 1, TraceExportFormat::Csv},
        {"/data/trace.PNG", 0, TraceExportFormat::Png},
        {"/data/trace.svg", 1, TraceExportFormat::Svg},
        {"/data/trace", 2, TraceExportFormat::Svg},
        {"/data/trace.v2", 1, TraceExportFormat::Png},
        {"/data/csv", 1, TraceExportFormat::Png},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceExportFormatFor(QString::fromLatin1(c.path), filters[c.filter]), c.format)
            << c.path;
}

TEST(TraceExportFile, SaveDialogAddsTheChosenFiltersExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int downPresses;  // in the file type box, from its first entry
        const char* typed;
        const char* file;
        TraceExportFormat format;
    };
    // In the last case the typed extension beats the CSV filter, and the name stays "plot.png"
    // instead of growing to "plot.png.csv".
    const Case cases[] = {
        {0, "trace", "trace.csv", TraceExportFormat::Csv},
        {1, "trace", "trace.png", TraceExportFormat::Png},
        {2, "trace", "trace.svg", TraceExportFormat::Svg},
        {0, "plot.png", "plot.png", TraceExportFormat::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Capturing by reference holds because the action runs inside ChooseTraceExportFile below,
        // while dir and c are still alive.
        WhenFileDialogIsUp([&](QFileDialog& files) {
            files.setDirectory(dir.path());
            // The operator picks the filter in the file type box.
            auto* types = files.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            for (int i = 0; i < c.downPresses; ++i) QTest::keyClick(types, Qt::Key_Down);
            files.selectFile(QString::fromLatin1(c.typed));
            // accept is a protected slot of QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(&files, "accept");
        });
        const std::optional<TraceExportTarget> target = ChooseTraceExportFile(nullptr);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->path, dir.filePath(QString::fromLatin1(c.file)));
        EXPECT_EQ(target->format, c.format);
    }

    // A cancelled dialog gives an empty optional, which callers must check before they use the
    // path or the format.
    WhenFileDialogIsUp([](QFileDialog& files) { files.reject(); });
    EXPECT_FALSE(ChooseTraceExportFile(nullptr).has_value());
}

TEST(DialogExportTrace, ReturnTakesTheWholeTrace)
{
    CDialogExportTrace dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Export Trace");
    // No radio button is touched before Return, so this checks both the default button and the
    // range chosen at the start.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Range(), TraceExportRange::WholeTrace);

    // The second dialog is not shown: the click goes straight to the radio button, and OK must
    // then report the other range.
    CDialogExportTrace window;
    QTest::mouseClick(window.m_radioShownWindow, Qt::LeftButton);
    window.m_btnOk->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.Range(), TraceExportRange::ShownWindow);
}
