// Logging runs: each writes the unit's readings to its own file on a thread of its own.
// The rate check, the options dialog, the opening of the file and every message happen on
// the interface thread; the run's thread only sleeps and writes rows.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "measurement/LogFormat.h"

class CZantrelView;
class QWidget;

// The options of one logging run, fixed once the run has opened its file.
struct LogOptions {
    QString m_strFilePath;
    char m_chDelimiter = '\t';
    bool m_bIncludeHeader = true;
    bool m_bIncludeIndex = true;
    int m_nPeriodMs = kShortestSavePeriodMs;
    int m_nRowIndex = 0;  // number written in the next row's index field
};

// What the save options dialog gave back.
struct SaveTableChoice {
    bool accepted = false;    // closed with OK
    bool fileChosen = false;  // a file was picked with the browse button during this showing
    QString filePath;
    char delimiter = '\t';
    bool includeHeader = true;
    bool includeIndex = true;
};

using SaveOptionsPrompt = std::function<SaveTableChoice(QWidget* owner)>;
using LogFileOpener = std::function<void(const QString& path)>;

// Shows the save options dialog modally over owner and reads it.
SaveTableChoice AskSaveOptions(QWidget* owner);
// Opens the file with the desktop's default application for its type.
void OpenWithDesktop(const QString& path);

class MeasurementLogging {
public:
    // How long the view waits, in all, for its runs when it goes away.
    static constexpr std::chrono::milliseconds kStopWait{5000};

    explicit MeasurementLogging(CZantrelView& view);
    // Wakes and stops every run and waits kStopWait at most in all. A run that is still
    // stuck in a write after that is let go, cut off from the view; its file stays as written.
    ~MeasurementLogging();
    MeasurementLogging(const MeasurementLogging&) = delete;
    MeasurementLogging& operator=(const MeasurementLogging&) = delete;

    // One press of "Save Measurement Data" with a unit connected: checks the rate, asks for
    // the options, opens the file and starts the run's thread. Interface thread.
    void StartRun();
    // Runs whose thread is still going on.
    std::size_t ActiveRuns() const;
    // Finishes the runs that have ended: opens their files, or tells the operator that a
    // write failed. Interface thread; the runs ask for it when they end.
    void CollectEndedRuns();

    SaveOptionsPrompt m_promptOptions;  // empty: AskSaveOptions
    LogFileOpener m_openFile;           // empty: OpenWithDesktop

private:
    struct Run;
    static void LoggingThreadProc(const std::shared_ptr<Run>& run);
    // The view keeps the latest run's columns and shows them in its (hidden) header control.
    void PublishColumns(const std::vector<LogColumnInfo>& columns);
    void OpenLogFile(const QString& path) const;

    CZantrelView& m_view;
    std::vector<std::shared_ptr<Run>> m_runs;
};
