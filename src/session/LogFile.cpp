#include "session/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
}

LogFile::~LogFile()
{
    Close();
}

LogFile::OpenStatus LogFile::Open(const std::string& nativePath)
{
    Close();
    // Not truncated on open: a file another writer holds must keep its rows. Non-blocking so
    // that a named pipe without a reader fails instead of hanging the interface thread.
    const int fd =
        ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, kNewFileMode);
    if (fd < 0) return OpenStatus::CannotOpen;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool inUse = errno == EWOULDBLOCK;
        ::close(fd);
        return inUse ? OpenStatus::InUse : OpenStatus::CannotOpen;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return OpenStatus::CannotOpen;
    }
    m_bSyncable = S_ISREG(info.st_mode);
    if (m_bSyncable && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return OpenStatus::CannotOpen;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return OpenStatus::CannotOpen;
    }
    m_fd = fd;
    m_nLength = 0;
    return OpenStatus::Ok;
}

bool LogFile::Write(const std::string& text)
{
    if (m_fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(m_fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return CutBack();
        written += static_cast<std::size_t>(count);
    }
    // Also brings back errors the file system only finds when it writes out (a full or
    // removed network share, a pulled medium).
    if (m_bSyncable && ::fdatasync(m_fd) != 0) return CutBack();
    m_nLength += static_cast<long long>(text.size());
    return true;
}

bool LogFile::CutBack()
{
    // A full medium takes part of a row before it refuses the rest; the part goes again. A
    // pipe or device cannot be cut back: what went through has gone.
    if (m_bSyncable && ::ftruncate(m_fd, static_cast<off_t>(m_nLength)) == 0) {
        ::lseek(m_fd, static_cast<off_t>(m_nLength), SEEK_SET);
        ::fdatasync(m_fd);
    }
    return false;
}

void LogFile::Close()
{
    if (m_fd < 0) return;
    ::close(m_fd);  // releases the lock too
    m_fd = -1;
    m_bSyncable = false;
}
