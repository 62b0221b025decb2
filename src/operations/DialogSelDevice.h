// The small modal dialog in which the operator picks one of several attached units.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

class CDialogSelDevice : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdList = 1000;

    explicit CDialogSelDevice(QWidget* parent = nullptr);

    // Fills the list from m_entries and selects the first row; call before exec().
    void OnInitDialog();
    void OnOK();

    QStringList m_entries;
    int m_nSelected = 0;
    QListWidget* m_listDevices = nullptr;

    int exec() override;
};
