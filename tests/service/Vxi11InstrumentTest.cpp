// The meter's VXI-11 links over a bench of two simulated units, without the wire: devices and
// their channels, messages and reads in pieces, a measurement that waits beside a link that
// does not, the errors a link's own queue collects, clear, locks, and the bound on links.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "service/ScpiInstrument.h"
#include "service/Vxi11Instrument.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;
using namespace vxi11;

namespace {

class Vxi11Bench {
public:
    Vxi11Bench()
        : m_fixture({SteadyUnit(10.0, 20.0), SteadyUnit(-3.0, 20.0)}),
          m_scpi(m_fixture.Bench().Operations()),
          m_vxi11(m_scpi)
    {
    }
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
    Vxi11Instrument& Links() { return m_vxi11; }

    long Link(const std::string& device, Vxi11Instrument::Carrier carrier = 1)
    {
        const LinkCreated created = m_vxi11.CreateLink(carrier, device, false);
        EXPECT_EQ(created.error, kNoError) << device;
        return created.link;
    }
    Written Write(long link, const std::string& data, long flags = kEnd,
                  Vxi11Instrument::Carrier carrier = 1)
    {
        auto written = std::make_shared<std::optional<Written>>();
        m_vxi11.Write(carrier, link, data, flags, 2000ms, [written](Written w) { *written = w; });
        WaitFor([&] { return written->has_value(); }, 5s);
        return written->value_or(Written{-1, 0});
    }
    // A read that is not waited for: its result arrives in the returned holder.
    std::shared_ptr<std::optional<ReadResult>> StartRead(long link, unsigned long size = 1024,
                                                         std::chrono::milliseconds timeout = 5000ms,
                                                         Vxi11Instrument::Carrier carrier = 1,
                                                         long flags = 0, char term = '\n')
    {
        auto result = std::make_shared<std::optional<ReadResult>>();
        m_vxi11.Read(carrier, link, size, flags, term, timeout,
                     [result](ReadResult r) { *result = std::move(r); });
        return result;
    }
    ReadResult Read(long link, unsigned long size = 1024, long flags = 0, char term = '\n')
    {
        auto result = StartRead(link, size, 5000ms, 1, flags, term);
        WaitFor([&] { return result->has_value(); }, 8s);
        return result->value_or(ReadResult{-1, 0, {}});
    }
    // A query and its whole answer.
    std::string Ask(long link, const std::string& query)
    {
        EXPECT_EQ(Write(link, query).error, kNoError);
        const ReadResult read = Read(link);
        EXPECT_EQ(read.error, kNoError) << query;
        EXPECT_EQ(read.reason, kReasonEnd) << query;
        return read.data;
    }

private:
    SessionFixture m_fixture;
    ScpiInstrument m_scpi;
    Vxi11Instrument m_vxi11;
};

}  // namespace

TEST(Vxi11Instrument, DevicesAreTheBenchAndItsChannels)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    const struct {
        const char* name;
        std::optional<int> device;
    } names[] = {{"inst0", 0},         {"INST2", 2},         {"inst1", 1},
                 {"inst3", std::nullopt}, {"inst01", std::nullopt}, {"inst-1", std::nullopt},
                 {"inst", std::nullopt},  {"gpib0,5", std::nullopt}, {"", std::nullopt},
                 {"inst99999999", std::nullopt}};
    for (const auto& name : names) EXPECT_EQ(bench.Links().DeviceOf(name.name), name.device) << name.name;
    EXPECT_EQ(bench.Links().CreateLink(1, "hislip0", false).error, kDeviceNotAccessible);

    const long whole = bench.Link("inst0");
    const long second = bench.Link("inst2");
    EXPECT_NE(bench.Ask(whole, "*IDN?").find("SIM0001"), std::string::npos);
    EXPECT_NE(bench.Ask(second, "*IDN?").find("SIM0002"), std::string::npos);
    // inst2's channel 1 is the bench's channel 2; other suffixes are not its own.
    EXPECT_EQ(bench.Ask(whole, "FETC2?"), "-3.00\n");
    EXPECT_EQ(bench.Ask(second, "FETC?;FETC1?"), "-3.00;-3.00\n");
    EXPECT_EQ(bench.Ask(second, "FETC2?;:SYST:ERR?"), "-114,\"Header suffix out of range\"\n");
    // A link is its carrier's.
    EXPECT_EQ(bench.Write(whole, "*IDN?", kEnd, 2).error, kInvalidLinkIdentifier);
    EXPECT_EQ(bench.Links().DestroyLink(1, second), kNoError);
    EXPECT_EQ(bench.Write(second, "*IDN?").error, kInvalidLinkIdentifier);
}

TEST(Vxi11Instrument, MessagesEndAtLineEndOrEndAndAreReadInPieces)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    const long link = bench.Link("inst0");
    // A message written in three pieces, the last with END.
    EXPECT_EQ(bench.Write(link, "FETC", 0).size, 4u);
    EXPECT_EQ(bench.Write(link, "1?;", 0).error, kNoError);
    EXPECT_EQ(bench.Write(link, "FETC2?").error, kNoError);
    ReadResult piece = bench.Read(link, 4);
    EXPECT_EQ(piece.data, "10.0");
    EXPECT_EQ(piece.reason, kReasonRequestCount);
    piece = bench.Read(link, 100);
    EXPECT_EQ(piece.data, "0;-3.00\n");
    EXPECT_EQ(piece.reason, kReasonEnd);
    // Without END, a line end ends the message; a read may stop at a character of its choice.
    EXPECT_EQ(bench.Write(link, "FETC1?\r\n", 0).error, kNoError);
    piece = bench.Read(link, 100, kTermCharSet, '.');
    EXPECT_EQ(piece.data, "10.");
    EXPECT_EQ(piece.reason, kReasonTermChar);
    EXPECT_EQ(bench.Read(link).data, "00\n");
}

TEST(Vxi11Instrument, ErrorsOfALinkAreItsOwn)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    const long link = bench.Link("inst0");
    const long other = bench.Link("inst0");
    // A new message before the answer was read drops it (-410); an overlong one is dropped (-223).
    EXPECT_EQ(bench.Write(link, "*IDN?").error, kNoError);
    EXPECT_EQ(bench.Write(link, "*CLS").error, kNoError);
    EXPECT_EQ(bench.Links().ReadStatusByte(1, link).statusByte, 0);
    EXPECT_EQ(bench.Write(link, "*IDN?").error, kNoError);
    EXPECT_EQ(bench.Write(link, std::string(5000, 'A') + "\n").error, kNoError);
    EXPECT_EQ(bench.Links().ReadStatusByte(1, link).statusByte, 4);
    EXPECT_EQ(bench.Links().ReadStatusByte(1, other).statusByte, 0);
    EXPECT_EQ(bench.Ask(link, "SYST:ERR?;ERR?;ERR?"),
              "-410,\"Query INTERRUPTED\";-223,\"Too much data\";0,\"No error\"\n");
    // Clear drops what was not read.
    EXPECT_EQ(bench.Write(link, "*IDN?").error, kNoError);
    EXPECT_EQ(bench.Links().Clear(1, link), kNoError);
    EXPECT_EQ(bench.Ask(link, "SYST:ERR?"), "0,\"No error\"\n");
}

TEST(Vxi11Instrument, AMeasurementWaitsWithoutHoldingUpAnotherLink)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    const long waiting = bench.Link("inst0");
    const long quick = bench.Link("inst0", 2);
    // A reading rate of 20/s: MEAS? waits up to 50 ms for the next reading, while *IDN? on the
    // other link is answered at once.
    EXPECT_EQ(bench.Write(waiting, "MEAS?;MEAS2?").error, kNoError);
    auto measured = bench.StartRead(waiting);
    EXPECT_FALSE(measured->has_value());
    EXPECT_EQ(bench.Write(quick, "*IDN?", kEnd, 2).error, kNoError);
    auto identity = bench.StartRead(quick, 1024, 5000ms, 2);
    ASSERT_TRUE(identity->has_value());  // within the call: nothing to wait for
    EXPECT_NE((*identity)->data.find("SIM0001"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return measured->has_value(); }, 5s));
    EXPECT_EQ((*measured)->data, "10.00;-3.00\n");
    EXPECT_EQ((*measured)->reason, kReasonEnd);
}

TEST(Vxi11Instrument, WaitsEndByTimeoutAbortOrTheLinksEnd)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    const long link = bench.Link("inst0");
    // Nothing to read: the client's timeout.
    auto read = bench.StartRead(link, 100, 50ms);
    ASSERT_TRUE(WaitFor([&] { return read->has_value(); }, 2s));
    EXPECT_EQ((*read)->error, kIoTimeout);
    // The abort channel ends a waiting read.
    read = bench.StartRead(link, 100, 5000ms);
    EXPECT_EQ(bench.Links().Abort(link), kNoError);
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->error, kAbort);
    EXPECT_EQ(bench.Links().Abort(link + 100), kInvalidLinkIdentifier);
    // A carrier that goes ends its links and their waits.
    read = bench.StartRead(link, 100, 5000ms);
    bench.Links().CarrierGone(1);
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(bench.Links().LinkCount(), 0u);
}

TEST(Vxi11Instrument, LocksKeepOtherLinksOutUntilReleased)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    const long holder = bench.Link("inst0");
    const long other = bench.Link("inst0", 2);
    const long channel = bench.Link("inst2", 2);
    long locked = -1;
    bench.Links().Lock(1, holder, 0, 0ms, [&](long error) { locked = error; });
    EXPECT_EQ(locked, kNoError);
    EXPECT_EQ(bench.Write(other, "*IDN?", kEnd, 2).error, kDeviceLockedByAnotherLink);
    EXPECT_EQ(bench.Write(channel, "*IDN?", kEnd, 2).error, kNoError);  // another device
    EXPECT_EQ(bench.Links().Unlock(2, other), kNoLockHeldByThisLink);
    // A lock that waits gets the device once the holder lets go (here: its link ends).
    long waited = -1;
    bench.Links().Lock(2, other, kWaitLock, 5000ms, [&](long error) { waited = error; });
    EXPECT_EQ(waited, -1);
    EXPECT_EQ(bench.Links().DestroyLink(1, holder), kNoError);
    EXPECT_EQ(waited, kNoError);
    EXPECT_EQ(bench.Links().Unlock(2, other), kNoError);
}

TEST(Vxi11Instrument, LinksAreBoundedAndOnlyIdleOnesMakeRoom)
{
    Vxi11Bench bench;
    ASSERT_TRUE(bench.Start());
    for (std::size_t i = 0; i < Vxi11Instrument::kMostLinks; ++i)
        ASSERT_EQ(bench.Links().CreateLink(1, "inst0", false).error, kNoError);
    // Every link was used a moment ago: the newcomer is refused, none is closed.
    EXPECT_EQ(bench.Links().CreateLink(2, "inst0", false).error, kOutOfResources);
    EXPECT_EQ(bench.Links().LinkCount(), Vxi11Instrument::kMostLinks);
    bench.Links().CarrierGone(1);
    EXPECT_EQ(bench.Links().LinkCount(), 0u);
}
