/*
 * Asks for the output file and the layout of a saved measurement table. The fields carry the
 * values in and out: DoModal copies them into the controls and waits, and OK copies the controls
 * back before the dialog closes. Cancel leaves the fields as they were, except that a file picked
 * with Browse is stored at once. GetDelimiter then turns the stored choice into one character.
 * ChooseLogFile is the file question used unless the dialog has been given another.
 */
#include "operations/DialogSaveTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "controls/DialogUnits.h"
#include "measurement/LogFormat.h"

namespace {

// The id becomes part of the object name, so an id of 7 gives "radio7" and the control can be
// found by it. The edit and check box helpers below do the same.
QRadioButton* MakeRadio(QWidget* parent, const QString& text, const QRect& place, int id)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QStringLiteral("radio%1").arg(id));
    radio->setGeometry(place);
    return radio;
}

QLineEdit* MakeEdit(QWidget* parent, const QRect& place, int id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setGeometry(place);
    return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& text, const QRect& place, int id)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QStringLiteral("check%1").arg(id));
    check->setGeometry(place);
    return check;
}

}  // namespace

CDialogSaveTable::CDialogSaveTable(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Save Measurement Data"));
    setFont(DialogUnits::DialogFont());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The units are worked out from the dialog's font, so the font has to be set before this line.
    const DialogUnits du(font());
    setFixedSize(du.X(199), du.Y(110));

    // Created in tab order; the group boxes are drawn behind the controls they frame.
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setObjectName(QStringLiteral("button%1").arg(kIdOk));
    m_btnOk->setGeometry(du.Rect(7, 89, 50, 14));
    m_btnOk->setDefault(true);
    connect(m_btnOk, &QPushButton::clicked, this, &CDialogSaveTable::OnOK);

    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("button%1").arg(kIdCancel));
    m_btnCancel->setGeometry(du.Rect(63, 89, 50, 14));
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fileGroup = new QGroupBox(QStringLiteral("1. Select An Output File"), this);
    fileGroup->setGeometry(du.Rect(7, 7, 185, 30));
    m_editFile = MakeEdit(this, du.Rect(29, 18, 161, 14), kIdEditFile);
    m_btnBrowse = new QPushButton(QStringLiteral("..."), this);
    m_btnBrowse->setObjectName(QStringLiteral("button%1").arg(kIdBrowse));
    m_btnBrowse->setGeometry(du.Rect(9, 18, 18, 14));
    m_btnBrowse->setAutoDefault(false);
    connect(m_btnBrowse, &QPushButton::clicked, this, &CDialogSaveTable::OnBrowse);

    auto* optionsGroup = new QGroupBox(QStringLiteral("2. Select Save Options"), this);
    optionsGroup->setGeometry(du.Rect(7, 36, 105, 47));
    m_chkIncludeHeader = MakeCheck(this, QStringLiteral("Include Table Header"),
                                   du.Rect(15, 49, 89, 10), kIdIncludeHeader);
    m_chkIncludeIndex = MakeCheck(this, QStringLiteral("Include Table Index"),
                                  du.Rect(15, 64, 91, 10), kIdIncludeIndex);

    auto* delimiterGroup = new QGroupBox(QStringLiteral("3. Choose Delimiter"), this);
    delimiterGroup->setGeometry(du.Rect(116, 36, 74, 64));
    m_delimiterGroup = new QButtonGroup(this);
    m_delimiterGroup->addButton(
        MakeRadio(this, QStringLiteral("Tab"), du.Rect(122, 47, 28, 10), kIdDelimiterTab), kTab);
    m_delimiterGroup->addButton(
        MakeRadio(this, QStringLiteral("Comma"), du.Rect(122, 60, 39, 10), kIdDelimiterComma),
        kComma);
    m_delimiterGroup->addButton(
        MakeRadio(this, QStringLiteral("Space"), du.Rect(122, 73, 35, 10), kIdDelimiterSpace),
        kSpace);
    m_delimiterGroup->addButton(
        MakeRadio(this, QStringLiteral("Other"), du.Rect(122, 86, 35, 10), kIdDelimiterOther),
        kOther);
    // idClicked comes from clicks and not from setChecked, so OnInitDialog has to set the state of
    // the "Other" box itself.
    connect(m_delimiterGroup, &QButtonGroup::idClicked, this,
            [this](int id) { id == kOther ? OnDelimiterOther() : OnDelimiterFixed(); });
    m_editOther = MakeEdit(this, du.Rect(154, 84, 29, 14), kIdEditOther);

    for (QWidget* frame : {fileGroup, optionsGroup, delimiterGroup}) frame->lower();
}

CDialogSaveTable::~CDialogSaveTable() = default;

// To be called in place of exec(), which alone would open the dialog without the fields' values in
// its controls.
int CDialogSaveTable::DoModal()
{
    OnInitDialog();
    return exec();
}

// With save true the controls are copied into the fields, otherwise the fields into the controls.
// checkedId() gives -1 when no delimiter is checked.
void CDialogSaveTable::DoDataExchange(bool save)
{
    if (save) {
        m_bIncludeIndex = m_chkIncludeIndex->isChecked() ? 1 : 0;
        m_bIncludeHeader = m_chkIncludeHeader->isChecked() ? 1 : 0;
        m_strOther = m_editOther->text();
        m_strFilePath = m_editFile->text();
        m_nDelimiter = m_delimiterGroup->checkedId();
        return;
    }
    m_chkIncludeIndex->setChecked(m_bIncludeIndex != 0);
    m_chkIncludeHeader->setChecked(m_bIncludeHeader != 0);
    m_editOther->setText(m_strOther);
    m_editFile->setText(m_strFilePath);
    // A stored value that matches no button gives a null pointer and leaves the selection as it
    // is.
    if (QAbstractButton* button = m_delimiterGroup->button(m_nDelimiter)) button->setChecked(true);
}

void CDialogSaveTable::OnInitDialog()
{
    DoDataExchange(false);
    m_editOther->setEnabled(m_nDelimiter == kOther);
}

// The text stays in the disabled box, so it is there again when "Other" is chosen once more.
void CDialogSaveTable::OnDelimiterFixed()
{
    m_editOther->setEnabled(false);
}

void CDialogSaveTable::OnDelimiterOther()
{
    m_editOther->setEnabled(true);
}

// An empty path means cancelled and changes nothing. Otherwise the path goes into the field and
// the box together, and m_bFileChosen stays set even if the dialog itself is cancelled later.
void CDialogSaveTable::OnBrowse()
{
    const QString path = m_chooseFile ? m_chooseFile(this) : ChooseLogFile(this);
    if (path.isEmpty()) return;
    m_strFilePath = path;
    m_editFile->setText(path);
    m_bFileChosen = true;
}

// The copy comes first, so the fields are up to date when exec() returns to the caller.
void CDialogSaveTable::OnOK()
{
    DoDataExchange(true);
    accept();
}

// Works on the stored fields and not on the controls, so a new choice counts only after OK.
char CDialogSaveTable::GetDelimiter() const
{
    return GetDelimiterFor(m_nDelimiter, m_strOther.toLatin1().toStdString());
}

// Gives an empty string when the operator cancels. The suffix is added only to a name without one:
// "run1" becomes "run1.txt", while "run1.csv" stays.
QString ChooseLogFile(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    // The overwrite question is the dialog's own (QFileDialog::DontConfirmOverwrite unset).
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}
