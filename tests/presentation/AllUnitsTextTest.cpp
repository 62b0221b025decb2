// The texts of the All Units window without a window: a unit's row in each of its states, and
// the math row's figures against hand computations.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "presentation/MathRowText.h"
#include "presentation/UnitRowText.h"

namespace {

constexpr char kDash[] = "\u2014";

// Takes the power in dBm; the reading made from it also carries the power in watts, which the math
// row tests use.
MeterReading Reading(double dbm, double celsius, double battery)
{
    return MakeMeterReading(dbm, celsius, battery, {}, {});
}

// Only a loaded unit gets a serial and a frequency of its own. Channel and entry are the same in
// each state, so the rows differ only by link, loading and reading.
UnitState State(UnitLink link, bool loaded)
{
    UnitState state;
    state.channel = 3;
    state.entry = "/dev/pts/7";
    state.link = link;
    state.loaded = loaded;
    if (loaded) {
        state.serial = "QM0042";
        state.properties.frequencyMHz = 915;
    }
    return state;
}

// MathRowText takes watts, while the table below is in milliwatts to keep the hand computations
// short.
double Milliwatts(double mw)
{
    return mw / 1000.0;
}

}  // namespace

TEST(UnitRowText, EachStateShowsWhatThePresentReadingTells)
{
    struct Case {
        const char* name;
        UnitLink link;
        bool loaded;
        std::optional<MeterReading> present;
        UnitRowTexts expected;
    };
    // The expected texts run from channel, name, status and frequency to dBm, power, temperature
    // and battery. 12.3 dBm is 10^1.23 = 16.98 mW, shown as 17.0 mW, and -30 dBm is 0.001 mW,
    // shown as 1.00 µW. The closing flag is true only for the unit that is gone.
    const Case cases[] = {
        {"connected with a present reading", UnitLink::Connected, true, Reading(12.3, 25.0, 600.0),
         {"3", "QM0042", "Connected", "915", "12.3", "17.0 mW", "25.0", "600", false}},
        {"small powers in engineering form", UnitLink::Connected, true, Reading(-30.0, -2.5, 576.0),
         {"3", "QM0042", "Connected", "915", "-30.0", "1.00 \u00b5W", "-2.5", "576", false}},
        {"connected, the last reading too old", UnitLink::Connected, true, std::nullopt,
         {"3", "QM0042", "No reading", "915", kDash, kDash, kDash, kDash, false}},
        {"gone keeps what is known of the unit", UnitLink::Gone, true, std::nullopt,
         {"3", "QM0042", "Gone", "915", kDash, kDash, kDash, kDash, true}},
        {"held by another program, never loaded", UnitLink::InUse, false, std::nullopt,
         {"3", "/dev/pts/7", "In use", kDash, kDash, kDash, kDash, kDash, false}},
        {"being opened", UnitLink::Opening, false, std::nullopt,
         {"3", "/dev/pts/7", "No reading", kDash, kDash, kDash, kDash, kDash, false}},
        {"silent on an open line", UnitLink::Silent, true, std::nullopt,
         {"3", "QM0042", "No reading", "915", kDash, kDash, kDash, kDash, false}},
        {"failed to answer", UnitLink::Failed, false, std::nullopt,
         {"3", "/dev/pts/7", "No reading", kDash, kDash, kDash, kDash, kDash, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitState state = State(c.link, c.loaded);
        // A unit that was never loaded carries its entry as its serial, which is why those rows
        // show the port's path as the name.
        if (!c.loaded) state.serial = state.entry;
        EXPECT_EQ(FormatUnitRow(state, c.present), c.expected);
    }
}

TEST(MathRowText, FiguresFromLinearPowersAgainstHandComputations)
{
    // A 10 dBm forward (10 mW), B 0 dBm reflected (1 mW): rho = sqrt(1/10) = 0.316228,
    // SWR = 1.316228 / 0.683772 = 1.924951. B a quarter of A: rho 0.5, SWR exactly 3.
    struct Case {
        const char* name;
        MathRowFunction function;
        double aMilliwatt;
        double bMilliwatt;
        const char* expected;
    };
    // Linear ratios keep three significant digits, and the number of decimals must fit the rounded
    // value: 9.996 becomes 10.0, not 10.00. An SWR of (1 + rho) / (1 - rho) divides by zero at rho
    // 1 and turns negative beyond it, hence the dashes, while rho itself is still shown: sqrt(4/1)
    // = 2. With B at 1e-9 mW rho is 0.00001, so the SWR rounds to 1.00. The nearly equal pair
    // gives a tiny negative dB value that must not print as -0.0.
    const Case cases[] = {
        {"A/B in dB", MathRowFunction::RatioDb, 10.0, 1.0, "10.0 dB"},
        {"A/B in dB, B stronger", MathRowFunction::RatioDb, 1.0, 10.0, "-10.0 dB"},
        {"A/B in dB, equal: no negative zero", MathRowFunction::RatioDb, 1.0, 1.0 + 1e-12, "0.0 dB"},
        {"A/B linear", MathRowFunction::RatioLinear, 10.0, 1.0, "10.0"},
        {"A/B linear, below one", MathRowFunction::RatioLinear, 1.0, 2.0, "0.500"},
        {"A/B linear rounds into the next decade", MathRowFunction::RatioLinear, 9.996, 1.0, "10.0"},
        {"A/B linear, large", MathRowFunction::RatioLinear, 999.6, 1.0, "1000"},
        {"A/B linear, far out", MathRowFunction::RatioLinear, 1e-6, 10.0, "1.00e-07"},
        {"return loss", MathRowFunction::ReturnLoss, 10.0, 1.0, "10.0 dB"},
        {"reflection coefficient", MathRowFunction::Reflection, 10.0, 1.0, "0.316"},
        {"SWR", MathRowFunction::Swr, 10.0, 1.0, "1.92"},
        {"SWR of rho 0.5", MathRowFunction::Swr, 4.0, 1.0, "3.00"},
        {"SWR of a matched load", MathRowFunction::Swr, 10.0, 1e-9, "1.00"},
        {"SWR has no value at rho 1", MathRowFunction::Swr, 1.0, 1.0, kDash},
        {"SWR has no value past rho 1", MathRowFunction::Swr, 1.0, 10.0, kDash},
        {"rho past 1 is shown", MathRowFunction::Reflection, 1.0, 4.0, "2.000"},
        {"no power, no figure", MathRowFunction::RatioDb, 0.0, 1.0, kDash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MathRowText(c.function, Milliwatts(c.aMilliwatt), Milliwatts(c.bMilliwatt)),
                  c.expected);
    }
    // The dB ratio is A dBm minus B dBm, as the rows show them.
    const MeterReading a = Reading(7.4, 25.0, 600.0);
    const MeterReading b = Reading(-12.9, 25.0, 600.0);
    // 7.4 - (-12.9) = 20.3. The powers go from dBm to watts and back to dB, so both conversions
    // must agree to the digit shown.
    EXPECT_EQ(MathRowText(MathRowFunction::RatioDb, a.powerWatt, b.powerWatt), "20.3 dB");
}

TEST(MathRowText, ASideWithoutAPresentReadingShowsADash)
{
    // Runs over the function count, so a function added to it is checked here without a change to
    // the test.
    for (int f = 0; f < kMathRowFunctionCount; ++f) {
        const auto function = static_cast<MathRowFunction>(f);
        SCOPED_TRACE(MathRowFunctionNames()[static_cast<std::size_t>(f)]);
        // The side that is present has a power above zero, so the dash can come only from the
        // missing one.
        EXPECT_EQ(MathRowText(function, std::nullopt, 1e-3), kDash);
        EXPECT_EQ(MathRowText(function, 1e-2, std::nullopt), kDash);
        EXPECT_EQ(MathRowText(function, std::nullopt, std::nullopt), kDash);
    }
}
