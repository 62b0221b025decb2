// Waiting in tests while Qt's event loop runs: for a condition, or for a while.
#pragma once

#include <chrono>
#include <functional>

// Runs the event loop until cond holds or the timeout passes; returns cond().
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout);
// Runs the event loop for about `duration`.
void ProcessEvents(std::chrono::milliseconds duration);
