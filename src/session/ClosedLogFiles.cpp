/*
 * Keeps one worker thread that waits until Tidy() asks for a round, then lists the pattern's
 * folder, deletes the files beyond the number to keep and gzips the other closed ones when
 * compression is on. Tidy() just leaves the current path and a flag under m_lock, so several
 * requests during a round merge into one more round. Deleting and compressing run outside the
 * lock, so Tidy() does not wait for them.
 */
#include "session/ClosedLogFiles.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "session/GzipFile.h"

namespace {

// The names in a folder ("" for the working folder).
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// m_thread is the last member declared, so the lock, the flags and the condition exist before
// Work() starts using them.
ClosedLogFiles::ClosedLogFiles(LogFilePattern pattern, const LogRotation& rotation)
    : m_pattern(std::move(pattern)), m_rotation(rotation), m_thread([this] { Work(); })
{
}

ClosedLogFiles::~ClosedLogFiles()
{
    {
        // Set under the lock: otherwise Work() could test the flag, miss the wake-up and then
        // sleep on, and the join would hang.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

void ClosedLogFiles::Tidy(const std::string& current)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_current = current;
    m_bAsked = true;
    m_changed.notify_all();
}

void ClosedLogFiles::Work()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_bAsked || m_bStop; });
            if (m_bStop) return;
            // Cleared before the round, so a Tidy() that comes during it starts another.
            m_bAsked = false;
        }
        TidyOnce();
    }
}

void ClosedLogFiles::TidyOnce()
{
    std::vector<std::string> beyond;
    std::vector<std::string> uncompressed;
    {
        // Listed under the lock: the run names its next file here before it creates it, so
        // every file listed apart from the current one is closed.
        const std::lock_guard<std::mutex> guard(m_lock);
        const std::string current = NameOf(m_current);
        const std::vector<std::string> names = NamesIn(m_pattern.folder);
        if (m_rotation.keep > 0)
            beyond = LogFilesBeyondNewest(m_pattern, names, m_rotation.keep, current);
        if (m_rotation.compress) uncompressed = UncompressedLogFiles(m_pattern, names, current);
    }
    // Deleted before compressing, so no time goes into files about to vanish. The folder is joined
    // as it stands: it must be empty or end in a slash.
    for (const std::string& name : beyond) ::unlink((m_pattern.folder + name).c_str());
    for (const std::string& name : uncompressed) {
        if (m_bStop) return;
        if (std::find(beyond.begin(), beyond.end(), name) == beyond.end())
            GzipFileInPlace(m_pattern.folder + name, m_bStop);
    }
}
