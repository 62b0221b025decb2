/*
 * Hands out origins from one process-wide atomic counter, starting at 1.
 */
#include "session/Operation.h"

#include <atomic>

Origin NewOrigin()
{
    static std::atomic<Origin> next{kAutomaticOrigin + 1};
    return next++;
}
