// What becomes of the files a rotating log has closed, on a thread of its own so that the
// run's rows keep to their schedule meanwhile: each is compressed (when asked for), then
// the pattern's oldest files are deleted down to the number kept. Each round looks at every
// file of the pattern in its folder, so a file left uncompressed by an earlier run (stopped,
// or short of space) is compressed at the next round.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "measurement/LogFileNames.h"
#include "measurement/LogRotation.h"

class ClosedLogFiles {
public:
    ClosedLogFiles(LogFilePattern pattern, const LogRotation& rotation);
    // Stops at once: a compression under way is given up, its file left as it was.
    ~ClosedLogFiles();
    ClosedLogFiles(const ClosedLogFiles&) = delete;
    ClosedLogFiles& operator=(const ClosedLogFiles&) = delete;

    // Asks for a round; `current` is the path of the file being written, which is left alone.
    // A run calls it with the name of its next file before it creates that file.
    void Tidy(const std::string& current);

private:
    void Work();
    void TidyOnce();

    const LogFilePattern m_pattern;
    const LogRotation m_rotation;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_current;  // guarded
    bool m_bAsked = false;  // guarded
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
