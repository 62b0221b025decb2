// State of the Caps Lock, Num Lock and Scroll Lock keys, for the status bar indicators.
#pragma once

struct LockKeyState {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// Reads the keyboard's lock indicators. On platforms that do not tell (offscreen, Wayland
// without X), all three read as off.
LockKeyState ReadLockKeyState();
