// Where a program remembers, for each unit by the serial number the device list gives, what
// the channel adds to the unit's readings (the offsets, the table and the averaging) and what
// its calculation block makes of them (relative reading and limits), so that they are in
// force again whenever the unit arrives. The window keeps them per user; an unattended server
// or logger in a folder of its own (`--state DIR`).
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "measurement/PowerCorrection.h"
#include "measurement/ReadingFunctions.h"

struct RememberedFunctions {
    PowerCorrection correction;
    ReadingFunctionSettings functions;
    bool operator==(const RememberedFunctions&) const = default;
};

// Whether a remembered set can be put in force as it is: a table that can be taken, a count
// of 1 to 1024, an offset within ±100 dB, limits in order. What was edited by hand into
// something else is not taken.
bool IsUsable(const RememberedFunctions& functions);

class FunctionsStore {
public:
    // The store of the user running the program, under the program's organisation and name.
    static std::unique_ptr<FunctionsStore> ForUser(const QString& organisation,
                                                   const QString& application);
    // A store in `folder` (made when missing), or null with the reason.
    static std::unique_ptr<FunctionsStore> InFolder(const QString& folder, QString& error);

    ~FunctionsStore();
    FunctionsStore(const FunctionsStore&) = delete;
    FunctionsStore& operator=(const FunctionsStore&) = delete;

    // What is stored for a unit: the defaults when nothing is, or when what is stored cannot
    // be taken.
    RememberedFunctions Load(const std::string& serial) const;
    // Stores the set and writes it out at once.
    void Store(const std::string& serial, const RememberedFunctions& functions);

private:
    struct Settings;
    explicit FunctionsStore(std::unique_ptr<Settings> settings);
    std::unique_ptr<Settings> m_settings;
};
