/*
 * Turns levels and limit results into display text, with one shared dash for whatever is missing.
 */
#include "measurement/FunctionTexts.h"

#include "measurement/TextFormat.h"

std::string LevelText(std::optional<double> value, const char* unit)
{
    if (!value) return kNoValueText;
    return FormatText("%.2f ", *value) + unit;
}

LimitVerdict VerdictOf(bool limitsOn, bool judged, bool latestFails)
{
    // Until the limits are on and a reading has been judged, latestFails carries no meaning and is
    // ignored.
    if (!limitsOn || !judged) return LimitVerdict::None;
    return latestFails ? LimitVerdict::Fail : LimitVerdict::Pass;
}

std::string VerdictText(LimitVerdict verdict)
{
    switch (verdict) {
        case LimitVerdict::Pass:
            return "PASS";
        case LimitVerdict::Fail:
            return "FAIL";
        case LimitVerdict::None:
            break;
    }
    return kNoValueText;
}
