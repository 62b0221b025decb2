// The meter without a window: a session on one unit that keeps looking for it while it is
// missing, with the SCPI server and/or a logging run on it. What happens to the unit is told
// on standard error, one line each; the server's address goes to standard output once bound.
#pragma once

#include <cstdio>

#include "service/ServiceOptions.h"

// Runs until SIGINT or SIGTERM (status 0), or until a log file cannot be written (status 1).
// A unit that cannot be chosen ends it at once: none attached (1), several and none named
// (2, with the list), a server address that cannot be bound (1). Needs a QCoreApplication.
int RunUnattendedService(const ServiceOptions& options, std::FILE* out = stdout,
                         std::FILE* err = stderr);
