// Dialog 102: the launcher's window, one large button that starts the installer lying in
// "Corvane 2 Setup" beside the launcher, over the product picture.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class CAutorunDlg : public QDialog {
    Q_OBJECT
public:
    // launcherPath is where the launcher itself lies; the installer is found beside it.
    explicit CAutorunDlg(QString launcherPath = QCoreApplication::applicationFilePath(),
                         QWidget* parent = nullptr);

public slots:
    // Starts the installer; tells the user when it cannot be started. The dialog stays open
    // either way, and every press starts it again.
    void OnInstall();
    // Shows the about box modally.
    void OnAbout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton m_btnInstall;  // control 1000
    QIcon m_hIcon;             // icon 128
    QFont m_fontButton;        // the install button's 12-point face
    QPixmap m_bmProduct;       // bitmap 131
    QString m_strLauncherPath;
};
