#include "shell/ZantrelApp.h"

int main(int argc, char** argv)
{
    CZantrelApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
