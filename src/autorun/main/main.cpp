/*
 * Runs the launcher dialog and exits with 0 once InitInstance returns false.
 */
#include "autorun/AutorunApp.h"

int main(int argc, char** argv)
{
    CAutorunApp app(argc, argv);
    return app.InitInstance() ? CAutorunApp::exec() : 0;
}
