/*
 * Passes each message request to the installed handler or, when there is none, to a modal
 * QMessageBox. ShowMessage fills in the default caption before it chooses, so a handler sees the
 * same caption the box would show.
 */
#include "controls/MessageBoxes.h"

#include <QMessageBox>
#include <utility>

#include "resources/AppStrings.h"

namespace {

MessageHandler& InstalledHandler()
{
    // Built on first use and empty until SetMessageHandler fills it; empty means real boxes.
    static MessageHandler handler;
    return handler;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer ShowRealBox(const MessageRequest& request)
{
    const bool yesNo = request.buttons == MessageButtons::YesNo;
    QMessageBox box(ToQtIcon(request.icon), request.caption, request.text,
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, request.owner);
    // Texts come from units and files too: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    const int pressed = box.exec();
    if (!yesNo) return MessageAnswer::Ok;
    // Anything but Yes counts as No, so closing the box without choosing cannot confirm the
    // question.
    return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

}  // namespace

MessageAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption,
                          MessageButtons buttons, MessageIcon icon)
{
    MessageRequest request{owner, text,
                           caption.isEmpty() ? QString::fromLatin1(kApplicationTitle) : caption,
                           buttons, icon};
    if (const MessageHandler& handler = InstalledHandler()) return handler(request);
    return ShowRealBox(request);
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    // The old handler is moved out as the new one goes in, so a caller can keep it and put it back
    // later.
    return std::exchange(InstalledHandler(), std::move(handler));
}
