// The meter without a window: a bench of one unit (or of every unit, with --all) that keeps
// looking for its units while they are missing, with the SCPI server and/or a logging run on
// it. What happens to a unit is told on standard error, one line each; the server's address
// goes to standard output once bound.
#pragma once

#include <cstdio>

#include "service/ServiceOptions.h"

// Runs until SIGINT or SIGTERM (status 0); SIGHUP opens the log files again by name. A log
// file that cannot be opened at the start ends it (status 1); one that cannot be written
// later is told once and tried again each period, and told once more when it is written
// again. A unit that cannot be chosen ends it at once: none attached (1), several and none
// named (2, with the list), a server address that cannot be bound (1). With --all, a server
// waits for units to arrive, while a log needs one at the start (1). Needs a
// QCoreApplication.
int RunUnattendedService(const ServiceOptions& options, std::FILE* out = stdout,
                         std::FILE* err = stderr);
