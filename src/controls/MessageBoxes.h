// The one place where the meter program shows message boxes. Tests install a handler that
// records each box and answers it, so no test needs a screen or a person to press OK.
#pragma once

#include <QString>
#include <functional>

class QWidget;

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Information, Warning, Stop, Question };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    QWidget* owner = nullptr;  // null: a box without owner
    QString text;
    QString caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;

// Shows a modal box on the interface thread and returns the button pressed. The caption
// defaults to the application title.
MessageAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption = QString(),
                          MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::None);

// Replaces the real boxes (an empty handler restores them). Returns the previous handler.
MessageHandler SetMessageHandler(MessageHandler handler);
