#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QDeadlineTimer>

#include "ShellTestApp.h"
#include "controls/MessageBoxes.h"
#include "platform/SimulatedBackend.h"
#include "presentation/ZantrelView.h"
#include "shell/ZantrelApp.h"

namespace {
CZantrelApp* g_app = nullptr;
}  // namespace

CZantrelApp& TestApp()
{
    return *g_app;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists the cases: no program, no unit.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--gtest_list_tests")) return RUN_ALL_TESTS();

    zantrel::SetDeviceBackends({std::make_shared<zantrel::SimulatedBackend>(
        std::vector<zantrel::SimulatedUnitConfig>{{}, {}})});
    SetMessageHandler([](const MessageRequest&) { return MessageAnswer::Ok; });
    CZantrelApp app(argc, argv);
    // What the program remembers (print set-up, each unit's functions) goes to a folder of
    // the test run's own, never to the settings of whoever runs the tests.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    g_app = &app;
    // Two units are attached; the program is started for the second.
    if (!app.InitInstance(QStringLiteral("SIM0002"))) return 1;
    // The unit comes on line a moment after the window shows.
    QDeadlineTimer connecting(std::chrono::seconds(5));
    while (!app.View()->Followed().IsConnected() && !connecting.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int result = RUN_ALL_TESTS();
    g_app = nullptr;
    return result;
}
