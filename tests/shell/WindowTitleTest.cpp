// The titles the window system carries for each window of the program: the old property
// (WM_NAME) and the one desktops draw (_NET_WM_NAME) must both read exactly the window's
// caption, with nothing added.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QTimer>
#include <functional>

#include "ShellTestApp.h"
#include "controls/MessageBoxes.h"
#include "operations/DialogSaveTable.h"
#include "operations/DialogSelDevice.h"
#include "presentation/ZantrelView.h"
#include "shell/AboutDlg.h"
#include "shell/MainFrame.h"
#include "shell/ZantrelApp.h"

// Last: the X library's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct WindowTitles {
    QString wmName;
    QString netWmName;
    bool operator==(const WindowTitles&) const = default;
};

void PrintTo(const WindowTitles& titles, std::ostream* out)
{
    *out << "WM_NAME \"" << titles.wmName.toStdString() << "\", _NET_WM_NAME \""
         << titles.netWmName.toStdString() << "\"";
}

QString Property(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &items, &left, &data) != Success ||
        data == nullptr)
        return QString();
    // WM_NAME is Latin-1 text unless the client says otherwise.
    const QString text =
        actualType == XA_STRING
            ? QString::fromLatin1(reinterpret_cast<const char*>(data),
                                  static_cast<qsizetype>(items))
            : QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(items));
    XFree(data);
    return text;
}

// The titles of a shown window, as the X server has them.
WindowTitles TitlesOf(QWidget& window)
{
    QGuiApplication::sync();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return {};
    Display* display = x11->display();
    const Window id = static_cast<Window>(window.window()->winId());
    return {Property(display, id, XA_WM_NAME, AnyPropertyType),
            Property(display, id, XInternAtom(display, "_NET_WM_NAME", False),
                     XInternAtom(display, "UTF8_STRING", False))};
}

WindowTitles Titles(const char* caption)
{
    return {QString::fromLatin1(caption), QString::fromLatin1(caption)};
}

// The titles of the modal window of type T that `open` brings up, which is then closed.
template <typename T>
WindowTitles TitlesOfModal(const std::function<void()>& open)
{
    WindowTitles titles;
    QTimer::singleShot(200, [&titles] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            titles = TitlesOf(*window);
            window->close();
        }
    });
    open();
    return titles;
}

class WindowTitle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_FAIL() << "needs the xcb platform on an X display, not "
                         << QGuiApplication::platformName().toStdString();
    }
    CZantrelView& View() { return *TestApp().View(); }
};

}  // namespace

TEST_F(WindowTitle, MainWindowAndDialogsReadTheirCaptions)
{
    EXPECT_EQ(TitlesOf(*TestApp().MainFrame()), Titles("QTS - Corvane Pelomar II"));

    CAboutDlg about(TestApp().MainFrame());
    about.show();
    EXPECT_EQ(TitlesOf(about), Titles("About Zantrel"));

    CDialogSaveTable options(&View());
    options.show();
    EXPECT_EQ(TitlesOf(options), Titles("Save Measurement Data"));

    CDialogSelDevice selection(&View());
    selection.show();
    EXPECT_EQ(TitlesOf(selection), Titles("Select Power Meter Devices"));

    EXPECT_EQ(TitlesOfModal<QFileDialog>([this] { ChooseLogFile(&View()); }), Titles("Save As"));
    EXPECT_EQ(TitlesOfModal<QPrintDialog>([this] { View().OnFilePrint(); }), Titles("Print"));
}

TEST_F(WindowTitle, MessageBoxesReadTheirCaptions)
{
    const MessageHandler recording = SetMessageHandler({});  // real boxes for this test
    const std::pair<const char*, const char*> boxes[] = {
        {"", "Corvane Pelomar II"},
        {" Reset Unit", " Reset Unit"},
        {"File open error", "File open error"},
    };
    for (const auto& [caption, shown] : boxes) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(TitlesOfModal<QMessageBox>([this, caption = caption] {
                      ShowMessage(&View(), QStringLiteral("A message."),
                                  QString::fromLatin1(caption));
                  }),
                  Titles(shown));
    }
    SetMessageHandler(recording);
}
