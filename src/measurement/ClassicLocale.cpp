#include "measurement/ClassicLocale.h"

namespace {

locale_t ClassicLocaleHandle()
{
    // Created once and kept for the life of the program; newlocale for "C" cannot fail
    // short of memory exhaustion, in which case the thread keeps its current locale.
    static const locale_t handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return handle;
}

}  // namespace

ScopedClassicLocale::ScopedClassicLocale() : m_previous(static_cast<locale_t>(0))
{
    const locale_t classic = ClassicLocaleHandle();
    if (classic != static_cast<locale_t>(0)) {
        m_previous = uselocale(classic);
    }
}

ScopedClassicLocale::~ScopedClassicLocale()
{
    if (m_previous != static_cast<locale_t>(0)) {
        uselocale(m_previous);
    }
}
