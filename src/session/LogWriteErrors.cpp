/*
 * Keeps one process-wide atomic counter; relaxed order is enough because the count guards no other
 * data.
 */
#include "session/LogWriteErrors.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> g_logWriteErrors{0};
}  // namespace

void CountLogWriteError()
{
    g_logWriteErrors.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t LogWriteErrorsTotal()
{
    return g_logWriteErrors.load(std::memory_order_relaxed);
}
