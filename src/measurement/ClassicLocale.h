// Numbers in window texts, unit identity strings and log files always use the "C" notation
// (a point as decimal separator), whatever locale the desktop session sets for the program.
#pragma once

#include <locale.h>

// Switches the calling thread to the "C" locale for its lifetime and restores the previous
// thread locale afterwards. Other threads are not affected.
class ScopedClassicLocale {
public:
    ScopedClassicLocale();
    ~ScopedClassicLocale();
    ScopedClassicLocale(const ScopedClassicLocale&) = delete;
    ScopedClassicLocale& operator=(const ScopedClassicLocale&) = delete;

private:
    locale_t m_previous;
};
