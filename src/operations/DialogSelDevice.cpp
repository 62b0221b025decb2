/*
 * Offers a list of entries in a modal dialog and keeps the row the operator picks. The caller
 * fills m_entries, runs exec() and, once accepted, uses m_nSelected as an index into m_entries.
 * Each exec() rebuilds the list first, so the choice starts again at the first row.
 */
#include "operations/DialogSelDevice.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "controls/DialogUnits.h"

CDialogSelDevice::CDialogSelDevice(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Power Meter Devices"));
    setFont(DialogUnits::DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.X(158), du.Y(90));

    auto* label = new QLabel(QStringLiteral("Power Meter Devices:"), this);
    label->setGeometry(du.Rect(15, 11, 71, 8));

    m_listDevices = new QListWidget(this);
    m_listDevices->setObjectName(QStringLiteral("list%1").arg(kIdList));
    m_listDevices->setGeometry(du.Rect(15, 23, 123, 40));
    // Rows double as indexes into m_entries, so the list must keep their order.
    m_listDevices->setSortingEnabled(false);
    m_listDevices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.Rect(15, 69, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogSelDevice::OnOK);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(du.Rect(89, 69, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDialogSelDevice::OnInitDialog()
{
    m_listDevices->clear();
    m_listDevices->addItems(m_entries);
    m_listDevices->setCurrentRow(0);
    m_nSelected = 0;
}

void CDialogSelDevice::OnOK()
{
    // With an empty list currentRow() is -1, which is stored as 0.
    m_nSelected = std::max(0, m_listDevices->currentRow());
    accept();
}

int CDialogSelDevice::exec()
{
    OnInitDialog();
    return QDialog::exec();
}
