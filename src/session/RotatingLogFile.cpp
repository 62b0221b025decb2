#include "session/RotatingLogFile.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

// More files than this starting within one second means something is wrong with the clock.
constexpr int kMostFilesPerSecond = 99999;

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

RotatingLogFile::RotatingLogFile(Options options)
    : m_options(std::move(options)), m_pattern(SplitLogPattern(m_options.path))
{
    const LogRotation& rotation = m_options.rotation;
    if (rotation.Rotates() && (rotation.keep > 0 || rotation.compress))
        m_closedFiles = std::make_unique<ClosedLogFiles>(m_pattern, rotation);
}

RotatingLogFile::~RotatingLogFile()
{
    Close();
}

LogFile::OpenStatus RotatingLogFile::Open(std::chrono::system_clock::time_point now)
{
    m_currentPath = m_options.rotation.Rotates() ? FreeName(now) : m_options.path;
    m_state = LogFileState{now, 0, false};
    const LogFile::OpenStatus status = m_file.Open(m_currentPath, m_options.existing);
    if (status != LogFile::OpenStatus::Ok) {
        m_nError = m_file.Error();
        return status;
    }
    OpenCurrent(m_options.existing);
    // The files earlier runs left behind are compressed and thinned out from the start.
    if (m_closedFiles) m_closedFiles->Tidy(m_currentPath);
    return status;
}

bool RotatingLogFile::OpenCurrent(LogFile::Existing existing)
{
    if (!m_file.IsOpen() && m_file.Open(m_currentPath, existing) != LogFile::OpenStatus::Ok) {
        m_nError = m_file.Error();
        return false;
    }
    const std::uint64_t size = m_file.Size();
    // A pipe or device is a new reader each time: it gets the header. So does a file that
    // is empty, or that begins with another log (its rows would not fit the header above).
    m_bNeedsHeader = !m_options.header.empty() &&
                     (!m_file.IsRegular() || size == 0 || !m_file.BeginsWith(m_options.header));
    m_state.bytes = size;
    m_state.hasRows = size > (m_bNeedsHeader ? 0 : m_options.header.size());
    m_bBroken = false;
    return true;
}

bool RotatingLogFile::WriteHeader()
{
    if (m_bBroken && !Reopen()) return false;
    if (!m_bNeedsHeader) return true;
    if (!m_file.Write(m_options.header)) return Failed();
    m_bNeedsHeader = false;
    return true;
}

bool RotatingLogFile::WriteRow(const std::string& row, std::chrono::system_clock::time_point time)
{
    const LogRotation& rotation = m_options.rotation;
    if (rotation.Rotates()) {
        if (m_file.IsOpen()) {
            m_state.bytes = m_file.Size();
            m_state.hasRows = m_state.bytes > (m_bNeedsHeader ? 0 : m_options.header.size());
        }
        // Decided first: a file that could not be written is not opened again only to be
        // closed for the next one.
        if (RowBeginsNewFile(rotation, m_state, row.size(), time) &&
            !BeginFile(NewFileStart(rotation, m_state, time)))
            return false;
    }
    const bool continued = m_options.existing == LogFile::Existing::Continue;
    if (m_bBroken || !m_file.IsOpen() || (continued && m_file.IsGoneFromItsName())) {
        if (!Reopen()) return false;
    }
    // The header of a new file goes in one piece with its first row.
    if (!m_file.Write(m_bNeedsHeader ? m_options.header + row : row)) return Failed();
    m_bNeedsHeader = false;
    m_state.hasRows = true;
    return true;
}

bool RotatingLogFile::BeginFile(std::chrono::system_clock::time_point start)
{
    m_file.Close();
    m_currentPath = FreeName(start);
    m_state = LogFileState{start, 0, false};
    // Named before it exists, so that the closed files' thread never takes it for one of
    // theirs.
    if (m_closedFiles) m_closedFiles->Tidy(m_currentPath);
    if (!OpenCurrent(LogFile::Existing::Continue)) return Failed();
    return true;
}

bool RotatingLogFile::Reopen()
{
    m_file.Close();
    if (!OpenCurrent(LogFile::Existing::Continue)) return Failed();
    return true;
}

bool RotatingLogFile::Failed()
{
    if (m_file.Error() != 0) m_nError = m_file.Error();
    m_file.Close();
    m_bBroken = true;
    return false;
}

void RotatingLogFile::Close()
{
    // Stopped first: it never outlasts the file it leaves alone. Stopped here, on the run's
    // thread, so that its end counts in the time a run is given to stop.
    m_closedFiles.reset();
    m_file.Close();
}

std::string RotatingLogFile::FreeName(std::chrono::system_clock::time_point start)
{
    // After the run's own files of the same second, even those already deleted (--keep), so
    // that the names keep the order the files started in.
    const auto second = std::chrono::floor<std::chrono::seconds>(start);
    int sequence = second == m_lastNamedSecond ? m_nLastSequence + 1 : 1;
    for (; sequence < kMostFilesPerSecond; ++sequence) {
        const std::string name = LogFileNameFor(m_pattern, start, sequence);
        if (!Exists(name) && !Exists(name + ".gz")) break;
    }
    m_lastNamedSecond = second;
    m_nLastSequence = sequence;
    return LogFileNameFor(m_pattern, start, sequence);
}
