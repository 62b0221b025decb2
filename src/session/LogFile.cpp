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

LogFile::OpenStatus LogFile::Open(const std::string& nativePath, Existing existing)
{
    Close();
    m_path = nativePath;
    const auto fail = [this](int fd, OpenStatus status) {
        m_nError = errno;
        if (fd >= 0) ::close(fd);
        return status;
    };
    // Not truncated on open: a file another writer holds must keep its rows. Non-blocking so
    // that a named pipe without a reader fails instead of hanging the interface thread.
    const int fd = ::open(nativePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                          kNewFileMode);
    if (fd < 0) return fail(fd, OpenStatus::CannotOpen);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(fd, errno == EWOULDBLOCK ? OpenStatus::InUse : OpenStatus::CannotOpen);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(fd, OpenStatus::CannotOpen);
    m_bRegular = S_ISREG(info.st_mode);
    if (m_bRegular && existing == Existing::Empty && ::ftruncate(fd, 0) != 0)
        return fail(fd, OpenStatus::CannotOpen);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(fd, OpenStatus::CannotOpen);
    m_fd = fd;
    m_nError = 0;
    return OpenStatus::Ok;
}

bool LogFile::Write(const std::string& text)
{
    if (m_fd < 0) {
        m_nError = EBADF;
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(m_fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            m_nError = count < 0 ? errno : ENOSPC;
            return CutBack(written);
        }
        written += static_cast<std::size_t>(count);
    }
    // Also brings back errors the file system only finds when it writes out (a full or
    // removed network share, a pulled medium).
    if (m_bRegular && ::fdatasync(m_fd) != 0) {
        m_nError = errno;
        return CutBack(written);
    }
    return true;
}

bool LogFile::CutBack(std::size_t written)
{
    // A full medium takes part of a row before it refuses the rest; the part goes again.
    // Appending leaves the offset just past the part, wherever the file ended before. A pipe
    // or device cannot be cut back: what went through has gone.
    if (m_bRegular && written > 0) {
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(written) &&
            ::ftruncate(m_fd, end - static_cast<off_t>(written)) == 0)
            ::fdatasync(m_fd);
    }
    return false;
}

std::uint64_t LogFile::Size() const
{
    struct stat info {};
    if (m_fd < 0 || !m_bRegular || ::fstat(m_fd, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool LogFile::BeginsWith(const std::string& text) const
{
    if (m_fd < 0 || !m_bRegular) return false;
    // The run's own descriptor only writes; the file is read through a second one.
    const int reader = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (reader < 0) return false;
    std::string start(text.size(), '\0');
    std::size_t got = 0;
    while (got < start.size()) {
        const ssize_t count = ::pread(reader, start.data() + got, start.size() - got,
                                      static_cast<off_t>(got));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    ::close(reader);
    return got == text.size() && start == text;
}

bool LogFile::IsGoneFromItsName() const
{
    if (m_fd < 0 || !m_bRegular) return false;
    struct stat open {};
    struct stat named {};
    if (::fstat(m_fd, &open) != 0) return false;
    if (open.st_nlink == 0) return true;
    if (::stat(m_path.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR;
    return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
}

void LogFile::Close()
{
    if (m_fd < 0) return;
    ::close(m_fd);  // releases the lock too
    m_fd = -1;
    m_bRegular = false;
}
