// The keyboard's Caps Lock, Num Lock and Scroll Lock indicators, for the status bar. They are
// read once from the display server, which then tells of every change among the program's
// other display events: nothing is polled, and an idle window makes no round trip for them.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

struct LockKeyState {
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool operator==(const LockKeyState&) const = default;
};

// The lock keys of the core keyboard's indicator bits: Caps Lock, Num Lock and Scroll Lock
// are its first three indicators.
LockKeyState LockKeysOf(unsigned int indicators);

class KeyboardIndicators : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Reads the indicators and asks the display server for their changes. On platforms that
    // do not tell (offscreen, Wayland without X), all three read as off.
    explicit KeyboardIndicators(QObject* parent = nullptr);
    ~KeyboardIndicators() override;
    KeyboardIndicators(const KeyboardIndicators&) = delete;
    KeyboardIndicators& operator=(const KeyboardIndicators&) = delete;

    LockKeyState State() const { return m_state; }
    // Whether the display server tells of changes.
    bool IsFollowing() const { return m_nXkbEventBase >= 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed();

private:
    int m_nXkbEventBase = -1;  // the keyboard extension's event code; -1: not followed
    LockKeyState m_state;
};
