// How many times this process has failed to write to a log file (a row, a header, a file
// to open again), over all its logging runs: a count that only rises while the process runs,
// for the metrics that watch a logger left alone for weeks. Any thread.
#pragma once

#include <cstdint>

void CountLogWriteError();
std::uint64_t LogWriteErrorsTotal();
