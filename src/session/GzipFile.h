// Replaces a closed log file by its gzip ("readings.csv" → "readings.csv.gz", as zcat and
// gunzip read it), so that at every moment one whole copy of the rows is on the medium: the
// compressed copy is written beside the file under a name of its own, synced, and only then
// given its name; the file goes after that.
#pragma once

#include <atomic>
#include <string>

// False when the file could not be read or its gzip not written (a full medium, a stop
// asked for through `stop`): the file then stays as it was, and no part of a gzip is left.
bool GzipFileInPlace(const std::string& path, const std::atomic<bool>& stop);
