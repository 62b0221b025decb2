// The SCPI instrument over a bench of three simulated units: channel suffixes, calculation
// blocks and their errors, settings that reach their own unit, a unit that goes away, and
// blocks shared by clients whose units of power stay their own.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "link/UnitProtocol.h"
#include "service/ScpiInstrument.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {

// Steady powers, so every figure can be worked out by hand: channel 1 is 9.5 dB above
// channel 2 (rho = 10^(-9.5/20) = 0.334965, SWR = 1.334965 / 0.665035 = 2.00736).
std::vector<zantrel::SimulatedUnitConfig> ThreeUnits()
{
    std::vector<zantrel::SimulatedUnitConfig> units = {SteadyUnit(10.0, 20.0), SteadyUnit(0.5, 20.0),
                                                       SteadyUnit(-20.0, 20.0)};
    units[1].temperatureC = 30.0;
    units[2].battery = 400.0;
    return units;
}

// What one line gave a client: its answers joined as the server sends them, and the
// errors the line put into the client's queue.
struct Reply {
    std::string answer;
    std::vector<int> errors;
    bool operator==(const Reply&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reply& reply)
{
    out << "[" << reply.answer << "] errors";
    for (int code : reply.errors) out << " " << code;
    return out;
}

class BenchInstrument {
public:
    BenchInstrument() : m_fixture(ThreeUnits()), m_meter(m_fixture.Bench().Operations()), m_instrument(m_meter)
    {
    }

    // Every unit on line with a present reading.
    bool Start()
    {
        if (!m_fixture.Start()) return false;
        return WaitFor(
            [this] {
                for (MeterSession* session : m_fixture.Bench().Sessions())
                    if (!session->CurrentReading()) return false;
                return true;
            },
            5s);
    }

    SessionFixture& Fixture() { return m_fixture; }

    // Carries out a line for client `id` as the server does: one command after the other, up
    // to the first error, each waited for (a measurement or a setting within 15 s).
    Reply Run(std::uint64_t id, const std::string& line)
    {
        ScpiClientState& client = m_clients[id];
        Reply reply;
        std::vector<std::string> answers;
        for (const scpi::Item& item : scpi::ParseLine(line)) {
            if (const auto* error = std::get_if<scpi::Error>(&item)) {
                reply.errors.push_back(error->code);
                break;
            }
            auto outcome = std::make_shared<std::optional<ScpiInstrument::Outcome>>();
            m_instrument.Execute(id, std::get<scpi::Command>(item), client,
                                 [outcome](const ScpiInstrument::Outcome& o) { *outcome = o; });
            if (!WaitFor([&] { return outcome->has_value(); }, 15s)) {
                reply.errors.push_back(0);  // never answered
                break;
            }
            if ((*outcome)->answer) answers.push_back(*(*outcome)->answer);
            if ((*outcome)->error != scpi::kNoError) reply.errors.push_back((*outcome)->error);
        }
        for (const std::string& answer : answers)
            reply.answer += (reply.answer.empty() ? "" : ";") + answer;
        return reply;
    }

private:
    SessionFixture m_fixture;
    MeterOperations& m_meter;
    ScpiInstrument m_instrument;
    std::map<std::uint64_t, ScpiClientState> m_clients;
};

struct Step {
    const char* line;
    Reply reply;
};

void RunSteps(BenchInstrument& bench, std::uint64_t client, const std::vector<Step>& steps)
{
    for (const Step& step : steps) EXPECT_EQ(bench.Run(client, step.line), step.reply) << step.line;
}

constexpr int kIllegal = scpi::kIllegalParameterValue;
constexpr int kStale = scpi::kDataStale;
constexpr int kMissing = scpi::kHardwareMissing;

}  // namespace

TEST(ScpiBench, ChannelsAndCalculationBlocks)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    RunSteps(
        bench, 1,
        {
            {"INST:CAT?", {R"x("SIM0001","SIM0002","SIM0003")x", {}}},
            {"FETC?;FETC1?;FETC2?;FETC3?", {"10.00;10.00;0.50;-20.00", {}}},
            {"MEAS2?;MEAS3:BATT?;MEAS2:TEMP?;:MEAS:TEMP?", {"0.50;400;30.00;25.00", {}}},
            {"CALC1:MATH?;CALC3:MATH?", {R"x("SENS1";"SENS3")x", {}}},
            // The ratio: dB with DBM, a plain number with W.
            {R"x(CALC1:MATH "(SENS1/SENS2)";MATH?;:FETC1?)x", {R"x("(SENS1/SENS2)";9.50)x", {}}},
            {"UNIT:POW W;FETC1?;FETC2?;MEAS1?", {"8.912509E+00;1.122018E-03;8.912509E+00", {}}},
            {"UNIT:POW DBM;MEAS1?", {"9.50", {}}},
            // Return loss, rho and SWR, whatever the unit of power.
            {R"x(CALC2:MATH "RLOS(SENS1,SENS2)";:FETC2?)x", {"9.50", {}}},
            {R"x(CALC2:MATH "REFL(SENS1,SENS2)";:FETC2?)x", {"0.3350", {}}},
            {R"x(CALC2:MATH "SWR(SENS1,SENS2)";:FETC2?;:UNIT:POW W;:FETC2?)x", {"2.007;2.007", {}}},
            {"UNIT:POW DBM", {}},
            // rho >= 1 has no SWR.
            {R"x(CALC3:MATH "SWR(SENS2,SENS1)";:FETC3?)x", {"", {kStale}}},
            {"MEAS3?", {"", {kStale}}},
            {"CALC3:MATH?", {R"x("SWR(SENS2,SENS1)")x", {}}},
            // A block may show another channel.
            {R"x(CALC3:MATH "SENS1";:FETC3?;:MEAS3:TEMP?)x", {"10.00;25.00", {}}},
            // Channels and expressions that do not exist; the expression in force stays.
            {"FETC4?", {"", {kIllegal}}},
            {"MEAS4?", {"", {kIllegal}}},
            {"MEAS4:TEMP?", {"", {kIllegal}}},
            {"SENS4:FREQ?", {"", {kIllegal}}},
            {"SENS4:CORR:LOSS 1", {"", {kIllegal}}},
            {"CALC4:MATH?", {"", {kIllegal}}},
            {R"x(CALC4:MATH "SENS1")x", {"", {kIllegal}}},
            {R"x(CALC1:MATH "(SENS1/SENS4)")x", {"", {kIllegal}}},
            {R"x(CALC1:MATH "LOG(SENS1)")x", {"", {kIllegal}}},
            {"CALC1:MATH SENS2", {"", {scpi::kDataTypeError}}},
            {"FETC0?", {"", {scpi::kHeaderSuffixOutOfRange}}},
            {"CALC1:MATH?;:FETC1?", {R"x("(SENS1/SENS2)";9.50)x", {}}},
            // "SENS<n>" on its own block restores it; *RST restores every block.
            {R"x(CALC1:MATH "SENS1";MATH?;:FETC1?)x", {R"x("SENS1";10.00)x", {}}},
            {"*RST;CALC2:MATH?;CALC3:MATH?;:FETC2?", {R"x("SENS2";"SENS3";0.50)x", {}}},
        });
}

TEST(ScpiBench, SettingsReachTheirOwnUnit)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    RunSteps(bench, 1,
             {
                 {"SENS2:FREQ 915MHZ;*OPC?", {"1", {}}},
                 {"SENS2:FREQ?;:SENS1:FREQ?;SENS3:FREQ?", {"915000000;910000000;910000000", {}}},
                 {"SENS3:CORR:LOSS 4;LOSS?;:CORR:LOSS?", {"4.0;2.5", {}}},
                 {"SENS3:CORR:LOSS 30", {"", {scpi::kDataOutOfRange}}},
             });
    EXPECT_EQ(ParameterFrequencyMHz(bench.Fixture().Unit(1)->Block()), 915);
    EXPECT_EQ(ParameterFrequencyMHz(bench.Fixture().Unit(0)->Block()), 910);
}

TEST(ScpiBench, UnitThatIsGoneAndBack)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    ASSERT_EQ(bench.Run(1, R"x(CALC1:MATH "(SENS1/SENS2)";:FETC1?)x").answer, "9.50");
    bench.Fixture().Unit(1)->Unplug();
    ASSERT_TRUE(WaitFor([&] { return !bench.Fixture().Session(2).IsConnected(); }, 5s));
    RunSteps(bench, 1,
             {
                 // The channel itself: hardware missing; a block that needs it: stale.
                 {"FETC2?", {"", {kMissing}}},
                 {"MEAS2?", {"", {kMissing}}},
                 {"MEAS2:TEMP?", {"", {kMissing}}},
                 {"SENS2:FREQ?", {"", {kMissing}}},
                 {"SENS2:FREQ 915MHZ", {"", {kMissing}}},
                 {"FETC1?", {"", {kStale}}},
                 {"MEAS1?", {"", {kStale}}},
                 // The others go on; the gone unit keeps its channel.
                 {"FETC3?;:INST:CAT?", {R"x(-20.00;"SIM0001","SIM0002","SIM0003")x", {}}},
             });
    bench.Fixture().Unit(1)->Plug();
    EXPECT_TRUE(WaitFor([&] { return bench.Run(1, "FETC1?").answer == "9.50"; }, 10s));
    EXPECT_EQ(bench.Run(1, "FETC2?").answer, "0.50");
}

TEST(ScpiBench, BlocksAreSharedAndUnitsOfPowerAreEachClientsOwn)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    constexpr std::uint64_t kFirst = 1;
    constexpr std::uint64_t kSecond = 2;
    RunSteps(bench, kFirst, {{R"x(CALC1:MATH "(SENS1/SENS2)")x", {}}});
    RunSteps(bench, kSecond,
             {{"CALC1:MATH?;:UNIT:POW W;:FETC1?", {R"x("(SENS1/SENS2)";8.912509E+00)x", {}}}});
    RunSteps(bench, kFirst, {{"FETC1?", {"9.50", {}}}});
    // A reset is the instrument's: it restores the blocks for everyone, and the unit of
    // power of the client that asked.
    RunSteps(bench, kSecond, {{"*RST;UNIT:POW?", {"DBM", {}}}});
    RunSteps(bench, kFirst, {{"CALC1:MATH?;:FETC1?", {R"x("SENS1";10.00)x", {}}}});
}

TEST(ScpiBench, WhatAChannelAddsToItsReadings)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    std::string eightyOne = "CORR:FDOT:TABL 100,0";
    for (int i = 1; i < 81; ++i) eightyOne += "," + std::to_string(100 + i) + ",0";
    // Offsets change every reading by exactly their amount; the table's offset is the one at
    // the unit's 910 MHz; refusals take nothing. A new setting counts from the next reading,
    // which MEAS? waits for.
    RunSteps(bench, 1,
             {{"CORR:OFFS 10;OFFS?;OFFS:STAT?", {"10.00;0", {}}},
              {"CORR:OFFS:STAT ON;:MEAS?", {"20.00", {}}},
              {"CORR:OFFS 100.5", {"", {scpi::kDataOutOfRange}}},
              {"CORR:OFFS:STAT maybe", {"", {kIllegal}}},
              {"SENS2:CORR:OFFS -10DB;OFFS:STAT 1;:MEAS2?", {"-9.50", {}}},
              {"CORR:FDOT:STAT ON", {"", {scpi::kSettingsConflict}}},
              {"CORR:FDOT:TABL 900,1,920,3;TABL?;OFFS?", {"900,1,920,3;2.00", {}}},
              {"CORR:FDOT:STAT 1;:MEAS?", {"22.00", {}}},
              {"CORR:FDOT:TABL 900,1,800,2", {"", {kIllegal}}},
              {"CORR:FDOT:TABL 900", {"", {kIllegal}}},
              {"CORR:FDOT:TABL 900,one", {"", {kIllegal}}},
              {eightyOne.c_str(), {"", {kIllegal}}},
              {"CORR:FDOT:TABL?", {"900,1,920,3", {}}},
              {"AVER:COUN 4;COUN?", {"4", {}}},
              {"AVER:COUN 0", {"", {scpi::kDataOutOfRange}}},
              {"AVER:COUN 1025", {"", {scpi::kDataOutOfRange}}},
              {"AVER:COUN 2.5", {"", {kIllegal}}},
              {"SENS9:AVER:COUN 2", {"", {kIllegal}}},
              // *RST: every channel back to no offset, no table and no averaging.
              {"*RST;CORR:OFFS:STAT?;:CORR:FDOT:STAT?;:AVER:COUN?;:MEAS?;MEAS2?", {"0;0;1;10.00;0.50", {}}}});
}

TEST(ScpiBench, WhatABlockMakesOfItsReadings)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    RunSteps(bench, 1,
             {// Relative: a reference from the present power, or typed; dB, or a ratio with W.
              {"CALC:REL:AUTO ONCE;STAT?;:FETC?", {"1;0.00", {}}},
              {"UNIT:POW W;:FETC?;:UNIT:POW DBM", {"1.000000E+00", {}}},
              {"CALC:REL 5;REL?;:FETC?", {"5.00;5.00", {}}},
              {"CALC:REL:AUTO TWICE", {"", {kIllegal}}},
              {"CALC:REL:STAT OFF;:FETC?", {"10.00", {}}},
              // Hold: nothing held right after a reset; readings since.
              {"CALC:HOLD:RES;MAX?", {"", {kStale}}},
              {"MEAS?;:CALC:HOLD:MAX?;MIN?", {"10.00;10.00;10.00", {}}},
              // Limits: on or off together, the upper below the lower refused.
              {"CALC:LIM:UPP 5;LOW 0;UPP?;LOW?", {"5.00;0.00", {}}},
              {"CALC:LIM:UPP -5", {"", {scpi::kSettingsConflict}}},
              {"CALC:LIM:UPP?;FAIL?", {"5.00;0", {}}},
              {"CALC:LIM:STAT ON;:MEAS?;:CALC:LIM:FAIL?", {"10.00;1", {}}},
              {"CALC:LIM:UPP 20;:MEAS?;:CALC:LIM:FAIL?", {"10.00;0", {}}},
              {"CALC:LIM:CLE;FCO?", {"0", {}}},
              {"CALC:LIM:STAT OFF;FAIL?", {"0", {}}},
              // On a calculation block they act on its result.
              {R"x(CALC2:MATH "(SENS1/SENS2)";:CALC2:REL:AUTO ONCE;:FETC2?)x", {"0.00", {}}},
              {"CALC2:HOLD:RES;:MEAS2?;:CALC2:HOLD:MAX?", {"0.00;9.50", {}}},
              {"CALC9:LIM:FCO?", {"", {kIllegal}}}});
    // Limit failures are counted reading by reading while the limits are on.
    RunSteps(bench, 1, {{"CALC3:LIM:UPP -30;LOW -40;STAT 1", {}}});
    EXPECT_TRUE(WaitFor([&] { return std::stoi(bench.Run(1, "CALC3:LIM:FCO?").answer) >= 3; }, 3s));
}

TEST(ScpiBench, ClearingTheFailureCountLeavesTheCountSinceTheStart)
{
    BenchInstrument bench;
    ASSERT_TRUE(bench.Start());
    MeterOperations& meter = bench.Fixture().Bench().Operations();
    const auto sinceStart = [&] { return meter.Status(3)->limitFailuresSinceStart; };
    // Channel 3 reads -20 dBm: every reading fails these limits.
    RunSteps(bench, 1, {{"CALC3:LIM:UPP -30;LOW -40;STAT 1", {}}});
    ASSERT_TRUE(WaitFor([&] { return std::stoi(bench.Run(1, "CALC3:LIM:FCO?").answer) >= 3; }, 3s));
    EXPECT_GE(sinceStart(), 3u);

    // CALC:LIM:CLE clears the client's count, and the count since the start goes on rising.
    const std::uint64_t beforeClear = sinceStart();
    RunSteps(bench, 1, {{"CALC3:LIM:CLE;FCO?", {"0", {}}}});
    EXPECT_GE(sinceStart(), beforeClear);
    ASSERT_TRUE(WaitFor([&] { return sinceStart() >= beforeClear + 3; }, 3s));

    // *RST puts the limits off and the count at 0; the count since the start stays.
    const std::uint64_t beforeReset = sinceStart();
    RunSteps(bench, 1, {{"*RST;:CALC3:LIM:FCO?;STAT?", {"0;0", {}}}});
    EXPECT_GE(sinceStart(), beforeReset);
    EXPECT_EQ(meter.Status(1)->limitFailuresSinceStart, 0u);
}
