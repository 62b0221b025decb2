/*
 * Follows the lock indicators through the X keyboard extension. The constructor subscribes, reads
 * the first state and installs the object as a native event filter; from then on nativeEventFilter
 * keeps m_state current and emits changed(). If there is no X11 display or a setup step fails,
 * m_nXkbEventBase stays -1, no filter is installed and the keys read as off.
 */
#include "shell/KeyboardIndicators.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/extensions/XKBproto.h>
#include <xcb/xcb.h>

// The filter reads the raw event through this struct, so its size must equal the size on the wire.
static_assert(sizeof(xkbIndicatorNotify) == sz_xkbIndicatorNotify);

LockKeyState LockKeysOf(unsigned int indicators)
{
    // For example, 0x3 gives caps and num on and scroll off; higher bits are ignored.
    return {(indicators & 0x1u) != 0, (indicators & 0x2u) != 0, (indicators & 0x4u) != 0};
}

KeyboardIndicators::KeyboardIndicators(QObject* parent) : QObject(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    Display* display = x11->display();
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) return;
    // Changes are asked for before the state is read, so none falls between the two.
    if (!XkbSelectEvents(display, XkbUseCoreKbd, XkbIndicatorStateNotifyMask,
                         XkbIndicatorStateNotifyMask))
        return;
    unsigned int indicators = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) == Success)
        m_state = LockKeysOf(indicators);
    // Set only once the subscription stands, because IsFollowing() tells the destructor whether
    // there is a filter to remove.
    m_nXkbEventBase = eventBase;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardIndicators::~KeyboardIndicators()
{
    if (IsFollowing() && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyboardIndicators::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent.
    if ((event->response_type & 0x7f) != m_nXkbEventBase) return false;
    const auto* notify = reinterpret_cast<const xkbIndicatorNotify*>(event);
    // The extension's events share one event code; the kind is in xkbType.
    if (notify->xkbType != XkbIndicatorStateNotify) return false;
    const LockKeyState state = LockKeysOf(notify->state);
    // A change of some other indicator leaves these three bits equal and emits nothing.
    if (state != m_state) {
        m_state = state;
        emit changed();
    }
    // The toolkit may want the event too.
    return false;
}
