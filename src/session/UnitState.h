// What a session knows of its unit, published as one snapshot that every front end reads:
// how the unit is linked, who it is, and the settings it holds. One truth for the unit's
// settings: the block the unit last gave back, decoded.
#pragma once

#include <string>

#include "link/UnitParameterBlock.h"
#include "measurement/UnitProperties.h"

enum class UnitLink {
    Absent,     // not opened yet
    Opening,    // a connection is being made
    Connected,  // open, and the unit talks
    Silent,     // open, but the unit has stopped talking; its next reading connects it again
    InUse,      // another program holds the port; tried again later
    Failed,     // opened, but the unit did not answer its parameter request or a setup failed
    Gone,       // no longer in the device list
};

struct UnitState {
    int channel = 0;    // 1, 2, ... in the order the bench first saw the units
    std::string entry;  // the serial number the device list gives: the unit's key
    UnitLink link = UnitLink::Absent;

    // Known once a connection has loaded them; kept while the unit is away.
    bool loaded = false;
    bool identityRead = false;  // the unit has identity memory (a USB converter's EEPROM)
    std::string serial;         // the identity's serial number, else the list entry
    std::string manufacturer;   // the identity's manufacturer text
    UnitParameterBlock block{};  // the block the unit holds
    UnitProperties properties;   // decoded from the block and the identity

    bool IsConnected() const { return link == UnitLink::Connected; }
};

// How a front end shows a unit in a list of units.
enum class UnitStatus { Connected, NoReading, InUse, Gone };
// `present`: the unit has a reading at most a second old.
UnitStatus StatusOf(const UnitState& state, bool present);
