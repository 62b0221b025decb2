// The file of one logging run, written straight through to the operating system: every
// piece handed to Write is in the kernel (and, for a regular file, on the medium) before
// Write returns, so a crash or a power cut loses no row that was written.
#pragma once

#include <string>

class LogFile {
public:
    enum class OpenStatus { Ok, CannotOpen, InUse };

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file or empties it, and holds an exclusive lock on it while open so that a
    // second writer (another run, another program that locks) is refused. A file that some
    // other writer holds is left as it is.
    OpenStatus Open(const std::string& nativePath);
    // False when any byte could not be written or the medium reported an error. The file
    // then ends where it ended before this write (a regular file is cut back), so a row is
    // either in it whole or not at all.
    bool Write(const std::string& text);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    // Cuts the file back to its last whole write; always false.
    bool CutBack();

    int m_fd = -1;
    bool m_bSyncable = false;  // regular files are synced and cut back; pipes and devices cannot be
    long long m_nLength = 0;   // bytes in the file after the last whole write
};
