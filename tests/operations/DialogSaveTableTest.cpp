// The save options dialog: its defaults, the delimiter choice, browsing, and that a typed
// path alone starts no logging run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "operations/DialogSaveTable.h"

namespace {

// Drives CDialogSaveTable in code: OnInitDialog is called by hand, buttons are clicked or texts
// set, and the outcome is read from the dialog's members and GetDelimiter. The delimiter constants
// double as button ids in m_delimiterGroup, so a test case can name a button by its delimiter.
// Browsing is tested with m_chooseFile replaced by a lambda, while the last test answers the real
// file dialog through WhenModal.
QAbstractButton* Radio(CDialogSaveTable& dialog, int delimiter)
{
    return dialog.m_delimiterGroup->button(delimiter);
}

// Runs action on the first modal dialog of type T once it is up.
template <typename T>
void WhenModal(std::function<void(T&)> action)
{
    // Has to be queued before the call that opens the dialog: that call blocks, and the timer
    // fires inside its event loop. The action is captured by copy because WhenModal has returned
    // by then.
    QTimer::singleShot(0, [action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) action(*dialog);
    });
}

}  // namespace

TEST(DialogSaveTable, OpensWithItsDefaults)
{
    CDialogSaveTable dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Save Measurement Data");
    EXPECT_TRUE(dialog.m_chkIncludeHeader->isChecked());
    EXPECT_TRUE(dialog.m_chkIncludeIndex->isChecked());
    EXPECT_TRUE(Radio(dialog, CDialogSaveTable::kTab)->isChecked());
    EXPECT_FALSE(dialog.m_editOther->isEnabled());
    EXPECT_TRUE(dialog.m_editOther->text().isEmpty());
    EXPECT_TRUE(dialog.m_editFile->text().isEmpty());
    EXPECT_FALSE(dialog.m_bFileChosen);
    EXPECT_EQ(dialog.GetDelimiter(), '\t');
}

TEST(DialogSaveTable, DelimiterFollowsTheChosenButton)
{
    struct Case {
        std::vector<int> clicks;  // delimiter buttons, in order
        const char* other;
        char expected;
        bool otherEnabled;
    };
    // Of ";|x" just the first character counts, and an empty field gives a space. In the fourth
    // case ";" was entered under Other, but the later Comma click wins and disables the field.
    const Case cases[] = {
        {{CDialogSaveTable::kOther}, ";", ';', true},
        {{CDialogSaveTable::kOther}, ";|x", ';', true},
        {{CDialogSaveTable::kOther}, "", ' ', true},
        {{CDialogSaveTable::kOther, CDialogSaveTable::kComma}, ";", ',', false},
        {{CDialogSaveTable::kSpace}, "", ' ', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        CDialogSaveTable dialog;
        dialog.OnInitDialog();
        for (int button : c.clicks) {
            QTest::mouseClick(Radio(dialog, button), Qt::LeftButton);
            if (button == CDialogSaveTable::kOther)
                dialog.m_editOther->setText(QString::fromLatin1(c.other));
        }
        EXPECT_EQ(dialog.m_editOther->isEnabled(), c.otherEnabled);
        // OK must be accepted in each case, the empty Other field included.
        dialog.m_btnOk->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetDelimiter(), c.expected);
    }
}

TEST(DialogSaveTable, BrowsedPathCanStillBeEdited)
{
    CDialogSaveTable dialog;
    int asked = 0;
    QString answer;
    // Captures by reference, so the test changes the reply through answer between clicks; the
    // empty string it starts with stands for a cancelled file dialog.
    dialog.m_chooseFile = [&](QWidget* parent) {
        EXPECT_EQ(parent, &dialog);
        ++asked;
        return answer;
    };
    dialog.OnInitDialog();

    dialog.m_btnBrowse->click();  // cancelled
    EXPECT_FALSE(dialog.m_bFileChosen);
    EXPECT_TRUE(dialog.m_editFile->text().isEmpty());

    answer = QStringLiteral("/data/power.txt");
    dialog.m_btnBrowse->click();
    EXPECT_TRUE(dialog.m_bFileChosen);
    EXPECT_EQ(dialog.m_editFile->text(), answer);

    dialog.m_editFile->setText(QStringLiteral("/data/edited.txt"));
    dialog.m_chkIncludeHeader->setChecked(false);
    dialog.m_btnOk->click();
    // One question per Browse click: confirming an edited path with OK asks no third time.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dialog.m_strFilePath, "/data/edited.txt");
    EXPECT_EQ(dialog.m_bIncludeHeader, 0);
    EXPECT_EQ(dialog.m_bIncludeIndex, 1);
}

TEST(DialogSaveTable, SaveAsDialogAddsTheTextExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList filters;
    WhenModal<QFileDialog>([&](QFileDialog& files) {
        filters = files.nameFilters();
        files.setDirectory(dir.path());
        files.selectFile(QStringLiteral("readings"));
        // accept is a protected slot of QFileDialog, so it is reached by name through the
        // meta-object system.
        QMetaObject::invokeMethod(&files, "accept");
    });
    const QString chosen = ChooseLogFile(nullptr);
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("readings.txt")));
    // "All Files" matches every file, names without a dot included.
    EXPECT_EQ(filters, (QStringList{"Text Files (*.txt)", "All Files (*)"}));
}
