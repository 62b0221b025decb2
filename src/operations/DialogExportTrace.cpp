/*
 * Asks in a small fixed-size dialog which samples an export covers. OK and Cancel only end the
 * dialog; the answer stays in the radio buttons, where Range() reads it.
 */
#include "operations/DialogExportTrace.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDialogExportTrace::CDialogExportTrace(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Trace"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* group = new QGroupBox(QStringLiteral("Samples to export"), this);
    // Radio buttons with the same parent exclude each other, so one of the two is checked from
    // here on.
    m_radioWholeTrace = new QRadioButton(QStringLiteral("&Whole trace"), group);
    m_radioShownWindow = new QRadioButton(QStringLiteral("&Shown window"), group);
    m_radioWholeTrace->setChecked(true);
    auto* choices = new QVBoxLayout(group);
    choices->addWidget(m_radioWholeTrace);
    choices->addWidget(m_radioShownWindow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_btnOk = buttons->button(QDialogButtonBox::Ok);
    m_btnCancel = buttons->button(QDialogButtonBox::Cancel);
    m_btnOk->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Answers the same way after Cancel, so the caller has to look at the result of exec() before
// using the range.
TraceExportRange CDialogExportTrace::Range() const
{
    return m_radioShownWindow->isChecked() ? TraceExportRange::ShownWindow
                                           : TraceExportRange::WholeTrace;
}
