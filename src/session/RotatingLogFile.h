// The files a logging run writes its rows into: one file, or with a rotation a series of
// files named after their start times, each beginning with the log's header. A new file
// begins only between two rows, so no row is split or written twice; the files it closes are
// compressed and thinned out on a thread of their own (ClosedLogFiles).
//
// A run that continues its file (an unattended logger) also follows the file by its name:
// when the file has been removed or moved away (logrotate's mv), the next row goes into a
// new file under the name, with the header; after a failed write the file is opened by its
// name again for the next row. Used on the run's thread only, after Open.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "measurement/LogFileNames.h"
#include "measurement/LogRotation.h"
#include "session/ClosedLogFiles.h"
#include "session/LogFile.h"

class RotatingLogFile {
public:
    struct Options {
        std::string path;    // the name given; with a rotation the pattern of the files' names
        std::string header;  // the lines at the top of every file
        // An existing file is emptied, or continued (and then followed by its name). A
        // continued file gets the header when it is empty or begins with something else.
        LogFile::Existing existing = LogFile::Existing::Empty;
        LogRotation rotation;
    };

    explicit RotatingLogFile(Options options);
    // Closes (see Close).
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Opens the first file: the path itself, or the pattern's file named after `now`.
    LogFile::OpenStatus Open(std::chrono::system_clock::time_point now);
    // Writes the header when the file needs one. False when it could not be written.
    bool WriteHeader();
    // Writes one row (with its line end) dated `time`, into a new file first when the
    // rotation says so. False when it could not be written: the file then ends with its last
    // whole row, and the next write opens it again by its name.
    bool WriteRow(const std::string& row, std::chrono::system_clock::time_point time);
    // Closes the file and opens it again by its name (the header into a new or empty file).
    bool Reopen();
    // Closes the file for good, and gives up compressing the closed ones for now (a run that
    // logs the pattern again takes them up).
    void Close();

    // The file rows go into now (or went into last).
    const std::string& CurrentPath() const { return m_currentPath; }
    // The errno of the last failure.
    int Error() const { return m_nError; }

private:
    bool OpenCurrent(LogFile::Existing existing);
    bool BeginFile(std::chrono::system_clock::time_point start);
    std::string FreeName(std::chrono::system_clock::time_point start);
    bool Failed();

    const Options m_options;
    const LogFilePattern m_pattern;
    LogFile m_file;
    std::string m_currentPath;
    LogFileState m_state;  // of the current file, for the rotation
    bool m_bNeedsHeader = false;
    bool m_bBroken = false;  // a write failed: the file is opened by its name for the next one
    int m_nError = 0;
    // The second the latest file was named after, and its sequence number.
    std::chrono::sys_seconds m_lastNamedSecond{};
    int m_nLastSequence = 0;
    std::unique_ptr<ClosedLogFiles> m_closedFiles;
};
