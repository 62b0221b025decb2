/*
 * Routes each launcher message to the installed handler or, when that is empty, to a modal box;
 * both public functions share the one handler held in CurrentHandler.
 */
#include "autorun/AutorunMessages.h"

#include <QMessageBox>
#include <utility>

#include "autorun/AutorunResources.h"

namespace {

AutorunMessageHandler& CurrentHandler()
{
    static AutorunMessageHandler handler;
    return handler;
}

}  // namespace

void ShowAutorunMessage(QWidget* owner, const QString& text)
{
    const AutorunMessage message{owner, text, QString::fromLatin1(kAutorunTitle)};
    if (CurrentHandler()) {
        CurrentHandler()(message);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, message.caption, message.text, QMessageBox::Ok, owner);
    box.exec();
}

AutorunMessageHandler SetAutorunMessageHandler(AutorunMessageHandler handler)
{
    // Hands back the old handler so that a caller can restore it later.
    return std::exchange(CurrentHandler(), std::move(handler));
}
