// "Export Trace": which samples go into the file, the whole trace (the default, so Return
// passes the question) or the 450-sample window the slider shows.
#pragma once

#include <QDialog>

class QRadioButton;
class QPushButton;

enum class TraceExportRange { WholeTrace, ShownWindow };

class CDialogExportTrace : public QDialog {
    Q_OBJECT
public:
    explicit CDialogExportTrace(QWidget* parent = nullptr);

    TraceExportRange Range() const;

    QRadioButton* m_radioWholeTrace = nullptr;
    QRadioButton* m_radioShownWindow = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
};
