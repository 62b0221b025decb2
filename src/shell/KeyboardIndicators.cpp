#include "shell/KeyboardIndicators.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

LockKeyState ReadLockKeyState()
{
    LockKeyState state;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return state;
    unsigned int indicators = 0;
    if (XkbGetIndicatorState(x11->display(), XkbUseCoreKbd, &indicators) != Success) return state;
    // Indicator order of the core keyboard: Caps Lock, Num Lock, Scroll Lock.
    state.caps = (indicators & 0x1u) != 0;
    state.num = (indicators & 0x2u) != 0;
    state.scroll = (indicators & 0x4u) != 0;
    return state;
}
