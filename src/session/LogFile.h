// The file of one logging run, written straight through to the operating system: every
// piece handed to Write is in the kernel (and, for a regular file, on the medium) before
// Write returns, so a crash or a power cut loses no row that was written.
//
// Every write goes to the end of the file as it is then (O_APPEND): when another program
// empties the file under the run (logrotate's copytruncate), the next row starts the emptied
// file instead of landing at the old offset behind a hole of zero bytes.
#pragma once

#include <cstdint>
#include <string>

class LogFile {
public:
    enum class OpenStatus { Ok, CannotOpen, InUse };
    // What becomes of a file that is there already: emptied (a new log in its place), or
    // continued with the rows written after what it holds.
    enum class Existing { Empty, Continue };

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file or takes the one there, and holds an exclusive lock on it while open
    // so that a second writer (another run, another program that locks) is refused. A file
    // that some other writer holds is left as it is.
    OpenStatus Open(const std::string& nativePath, Existing existing = Existing::Empty);
    // False when any byte could not be written or the medium reported an error. The file
    // then ends where it ended before this write (a regular file is cut back), so a row is
    // either in it whole or not at all. Error() tells why.
    bool Write(const std::string& text);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // A regular file, which can be synced, cut back, measured and read back; a pipe or a
    // device cannot.
    bool IsRegular() const { return m_bRegular; }
    // The file's size now, 0 for what is no regular file.
    std::uint64_t Size() const;
    // Whether the file's first bytes are `text` (false for what is no regular file).
    bool BeginsWith(const std::string& text) const;
    // Whether the file has been removed from its folder (or replaced by another under its
    // name): rows written to it would be lost with it.
    bool IsGoneFromItsName() const;
    const std::string& Path() const { return m_path; }
    // The errno of the last failed Open or Write.
    int Error() const { return m_nError; }

private:
    // Cuts the file back by the `written` bytes of a write that failed; always false.
    bool CutBack(std::size_t written);

    int m_fd = -1;
    bool m_bRegular = false;
    std::string m_path;
    int m_nError = 0;
};
