// The launcher's only way to show a message box. Tests install a handler that records the
// box instead, so no test needs a screen or a person to press OK.
#pragma once

#include <QString>
#include <functional>

class QWidget;

struct AutorunMessage {
    QWidget* owner = nullptr;
    QString text;
    QString caption;
};

using AutorunMessageHandler = std::function<void(const AutorunMessage&)>;

// Shows a modal box with an OK button, owned by owner, with the launcher's title as caption.
void ShowAutorunMessage(QWidget* owner, const QString& text);

// Replaces the real boxes (an empty handler restores them). Returns the previous handler.
AutorunMessageHandler SetAutorunMessageHandler(AutorunMessageHandler handler);
