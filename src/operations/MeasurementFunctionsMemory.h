// The window's measurement functions, remembered for each unit by its serial number across
// restarts: the offsets, the table (with the name of its file) and the averaging the unit's
// readings pass through, and the relative reading and limits. Whenever the window follows
// another unit, that unit's remembered functions are put in force.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "measurement/PowerCorrection.h"
#include "measurement/ReadingFunctions.h"

class FollowedUnit;

struct RememberedFunctions {
    PowerCorrection correction;
    QString tableName;  // the file the table was loaded from; empty: none
    ReadingFunctionSettings functions;
    bool operator==(const RememberedFunctions&) const = default;
};

// The stored functions of a unit (the defaults when none are stored, or when what is stored
// cannot be taken).
RememberedFunctions LoadRememberedFunctions(const std::string& serial);
void StoreRememberedFunctions(const std::string& serial, const RememberedFunctions& functions);

class MeasurementFunctionsMemory : public QObject {
    Q_OBJECT
public:
    explicit MeasurementFunctionsMemory(FollowedUnit& unit, QObject* parent = nullptr);

    // The functions in force for the followed unit, as last put in force or changed.
    const RememberedFunctions& Current() const { return m_current; }
    // Puts `functions` in force for the followed unit and remembers them; false (nothing
    // changed) when the unit's session refuses them.
    bool Change(const RememberedFunctions& functions);

signals:
    void changed();

private:
    void OnFollowChanged();

    FollowedUnit& m_unit;
    RememberedFunctions m_current;
};
