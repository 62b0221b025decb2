/*
 * Reduces the link state to what a unit list shows; `present` matters only for a Connected link,
 * so a Silent unit shows NoReading even when it is true.
 */
#include "session/UnitState.h"

UnitStatus StatusOf(const UnitState& state, bool present)
{
    switch (state.link) {
        case UnitLink::InUse:
            return UnitStatus::InUse;
        case UnitLink::Gone:
            return UnitStatus::Gone;
        case UnitLink::Connected:
            return present ? UnitStatus::Connected : UnitStatus::NoReading;
        case UnitLink::Absent:
        case UnitLink::Opening:
        case UnitLink::Silent:
        case UnitLink::Failed:
            return UnitStatus::NoReading;
    }
    return UnitStatus::NoReading;
}
