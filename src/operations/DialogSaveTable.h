// "Save Measurement Data": the options of one logging run - the output file, the header and
// index columns, and the field delimiter. Built afresh for every run, so it always opens with
// its defaults.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CDialogSaveTable : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        kIdOk = 1,
        kIdCancel = 2,
        kIdDelimiterTab = 112,
        kIdEditFile = 1001,
        kIdBrowse = 1002,
        kIdIncludeHeader = 1003,
        kIdIncludeIndex = 1004,
        kIdDelimiterComma = 1006,
        kIdDelimiterSpace = 1007,
        kIdDelimiterOther = 1008,
        kIdEditOther = 1009,
    };
    enum Delimiter : int { kTab = 0, kComma = 1, kSpace = 2, kOther = 3 };

    // Asks for the path of a new file; an empty result means cancelled.
    using FileChooser = std::function<QString(QWidget* parent)>;

    explicit CDialogSaveTable(QWidget* parent = nullptr);
    ~CDialogSaveTable() override;

    // Shows the dialog modally: QDialog::Accepted or QDialog::Rejected.
    int DoModal();
    char GetDelimiter() const;

    // Members to controls (save false) or controls to members (save true).
    void DoDataExchange(bool save);
    void OnInitDialog();
    void OnDelimiterFixed();
    void OnDelimiterOther();
    void OnBrowse();
    void OnOK();

    QLineEdit* m_editOther = nullptr;
    int m_bIncludeIndex = 1;
    int m_bIncludeHeader = 1;
    QString m_strOther;
    QString m_strFilePath;
    QLineEdit* m_editFile = nullptr;
    int m_nDelimiter = kTab;
    bool m_bFileChosen = false;

    // Empty: the desktop's "Save As" dialog.
    FileChooser m_chooseFile;

    // The controls, for the data exchange and for tests that drive the dialog.
    QCheckBox* m_chkIncludeHeader = nullptr;
    QCheckBox* m_chkIncludeIndex = nullptr;
    QButtonGroup* m_delimiterGroup = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
};

// The desktop's save-file dialog for log files: default extension "txt", the overwrite
// question, text files and all files.
QString ChooseLogFile(QWidget* parent);
