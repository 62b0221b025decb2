// Print set-up persistence: what the page set-up chose comes back in a new session, values
// that no longer fit are left out, and the program's own store is the one the shell names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>

#include "operations/PrintSettings.h"

namespace {

// Checks SavePrintSettings and LoadPrintSettings as a pair: one printer is saved, a second new one
// is loaded, and its page layout is compared, so what matches has come through the store. Other
// tests write the stored keys by hand to see how loading treats values that do not fit. The
// fixture's tests use an INI file of their own in a temporary folder; the last test names no store
// and looks for the file that the program's own settings produce.
constexpr double kMarginTolerance = 0.001;  // millimetres

// Held by pointer because a QPrinter can be neither copied nor moved. PDF output keeps the tests
// independent of installed printers.
std::unique_ptr<QPrinter> PdfPrinter()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
}

void ExpectMarginsNear(const QMarginsF& actual, const QMarginsF& expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), kMarginTolerance);
    EXPECT_NEAR(actual.top(), expected.top(), kMarginTolerance);
    EXPECT_NEAR(actual.right(), expected.right(), kMarginTolerance);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), kMarginTolerance);
}

class PrintSettingsStore : public ::testing::Test {
protected:
    // The folder has to be declared before the settings: m_settings takes its path from it, and
    // members are destroyed in reverse order, so the settings are written out before the folder is
    // removed.
    QTemporaryDir m_folder;
    QSettings m_settings{m_folder.filePath(QStringLiteral("print.ini")), QSettings::IniFormat};
};

}  // namespace

TEST_F(PrintSettingsStore, StandardPaperOrientationAndMarginsComeBack)
{
    // Four different values in the order left, top, right, bottom, so that two swapped sides would
    // be noticed.
    const QMarginsF margins(12.5, 10.0, 8.0, 20.0);
    auto chosen = PdfPrinter();
    ASSERT_TRUE(chosen->setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape,
                                                  margins, QPageLayout::Millimeter)));
    SavePrintSettings(*chosen, m_settings);

    auto restored = PdfPrinter();
    LoadPrintSettings(*restored, m_settings);
    const QPageLayout layout = restored->pageLayout();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A5);
    EXPECT_EQ(layout.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(layout.units(), QPageLayout::Millimeter);
    ExpectMarginsNear(layout.margins(), margins);
}

TEST_F(PrintSettingsStore, CustomPaperComesBackBySize)
{
    auto chosen = PdfPrinter();
    // ExactMatch keeps Qt from replacing the size with a standard paper close to it; the assertion
    // below makes sure the custom case is what gets tested.
    const QPageSize custom(QSizeF(100.0, 150.0), QPageSize::Millimeter,
                           QStringLiteral("Trace card"), QPageSize::ExactMatch);
    ASSERT_EQ(custom.id(), QPageSize::Custom);
    chosen->setPageSize(custom);
    SavePrintSettings(*chosen, m_settings);

    auto restored = PdfPrinter();
    LoadPrintSettings(*restored, m_settings);
    const QSizeF size = restored->pageLayout().pageSize().size(QPageSize::Millimeter);
    // Half a millimetre leaves room for rounding to whole points: 100 mm is 283.46 pt, and 283 pt
    // is 99.84 mm.
    EXPECT_NEAR(size.width(), 100.0, 0.5);
    EXPECT_NEAR(size.height(), 150.0, 0.5);
}

TEST_F(PrintSettingsStore, DamagedOrStaleValuesLeaveThePrinterAsItWas)
{
    // The group and key names must be the ones LoadPrintSettings reads. With other names nothing
    // would be loaded and the test would pass without testing anything.
    m_settings.beginGroup(QStringLiteral("Print Setup"));
    m_settings.setValue(QStringLiteral("PrinterName"), QStringLiteral("Printer long gone"));
    // Each kind of bad value has its turn: an id outside the enumeration, text where a number
    // belongs, and a number far too large for any paper.
    m_settings.setValue(QStringLiteral("PageSizeId"), -3);
    m_settings.setValue(QStringLiteral("PageWidthPt"), QStringLiteral("wide"));
    m_settings.setValue(QStringLiteral("PageHeightPt"), 1e300);
    m_settings.setValue(QStringLiteral("Orientation"), 7);
    m_settings.setValue(QStringLiteral("Units"), 99);
    // One negative side among three ordinary ones; the layout must still equal that of the
    // untouched printer.
    m_settings.setValue(QStringLiteral("MarginLeft"), -5.0);
    m_settings.setValue(QStringLiteral("MarginTop"), 10.0);
    m_settings.setValue(QStringLiteral("MarginRight"), 10.0);
    m_settings.setValue(QStringLiteral("MarginBottom"), 10.0);
    m_settings.endGroup();

    // A second new printer supplies the expected values, so the test does not depend on the
    // default paper of the machine.
    auto untouched = PdfPrinter();
    auto printer = PdfPrinter();
    LoadPrintSettings(*printer, m_settings);
    EXPECT_EQ(printer->printerName(), untouched->printerName());
    EXPECT_TRUE(printer->pageLayout().isEquivalentTo(untouched->pageLayout()));
    EXPECT_EQ(printer->pageLayout().orientation(), untouched->pageLayout().orientation());
}

TEST_F(PrintSettingsStore, MarginsThePaperCannotTakeAreSkippedButThePaperIsKept)
{
    m_settings.beginGroup(QStringLiteral("Print Setup"));
    m_settings.setValue(QStringLiteral("PageSizeId"), static_cast<int>(QPageSize::A4));
    m_settings.setValue(QStringLiteral("Orientation"), static_cast<int>(QPageLayout::Portrait));
    // The unit matters to the case: an A4 sheet is about 595 x 842 points, so margins of 5000
    // points leave no printable area.
    m_settings.setValue(QStringLiteral("Units"), static_cast<int>(QPageLayout::Point));
    for (const char* side : {"MarginLeft", "MarginTop", "MarginRight", "MarginBottom"})
        m_settings.setValue(QString::fromLatin1(side), 5000.0);  // wider than an A4 sheet
    m_settings.endGroup();

    auto printer = PdfPrinter();
    // Starts from Letter, so that A4 at the end can only have come from the store.
    printer->setPageSize(QPageSize(QPageSize::Letter));
    LoadPrintSettings(*printer, m_settings);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
    // Asks for points explicitly, so the comparison holds whatever unit the layout is in.
    EXPECT_LT(printer->pageLayout().margins(QPageLayout::Point).left(), 5000.0);
}

TEST(PrintSettingsProgramStore, LivesUnderTheShellsOrganisationAndApplication)
{
    QTemporaryDir home;
    // Sends the per-user native settings to a temporary folder, leaving the real user's settings
    // alone. It must come before the first call without a store, because it does not affect
    // QSettings objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());

    auto chosen = PdfPrinter();
    chosen->setPageSize(QPageSize(QPageSize::A3));
    SavePrintSettings(*chosen);

    // On Unix the native format keeps a folder named after the organisation and in it a .conf file
    // named after the application, so a change to either name fails here.
    const QString file = QDir(home.path())
                             .filePath(QStringLiteral(
                                 "Local AppWizard-Generated Applications/Corvane Pelomar II.conf"));
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    auto restored = PdfPrinter();
    LoadPrintSettings(*restored);
    EXPECT_EQ(restored->pageLayout().pageSize().id(), QPageSize::A3);
}
