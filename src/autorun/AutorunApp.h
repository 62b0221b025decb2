// The launcher's application object: shows the launcher dialog and ends with it.
#pragma once

#include <QApplication>

class CAutorunApp : public QApplication {
    Q_OBJECT
public:
    CAutorunApp(int& argc, char** argv);

    // Runs the launcher dialog modally. Returns false whatever closed the dialog, so that
    // the program ends rather than entering an event loop of its own.
    bool InitInstance();
};
