// The SCPI server on real sockets on 127.0.0.1, against a session on a simulated unit: clients
// that close their write side, idle clients holding their connections, lines split anywhere
// by TCP, connections that queue up while the server is busy, and a client whose setup waits
// for a slow unit beside one that keeps asking.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "service/ScpiInstrument.h"
#include "service/ScpiServer.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackClient.h"
#include "support/SessionFixture.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kClientWait = LoopbackClient::kClientWait;
const std::string kIdentity = "Quenmark,Corvane Power Meter,SIM0001,1.05";
const std::string kNoErrorAnswer = "0,\"No error\"";
const std::string kTooMuchDataAnswer = "-223,\"Too much data\"";

// A bench of one simulated unit, served on a free port of 127.0.0.1.
class ServedMeter {
public:
    explicit ServedMeter(std::vector<zantrel::SimulatedUnitConfig> units = {{}})
        : m_fixture(std::move(units)),
          m_meter(m_fixture.Bench().Operations()),
          m_instrument(m_meter),
          m_server(m_instrument)
    {
        m_fixture.Start();
        QString error;
        m_bListening = m_server.Listen(QHostAddress::LocalHost, 0, error);
        QObject::connect(&m_server, &ScpiServer::notice,
                         [this](const QString& text) { m_notices.push_back(text); });
    }

    bool Ready() { return m_bListening && m_fixture.Session().IsConnected(); }
    ScpiServer& Server() { return m_server; }
    quint16 Port() const { return m_server.Port(); }
    const std::vector<QString>& Notices() const { return m_notices; }

private:
    SessionFixture m_fixture;
    MeterOperations& m_meter;
    ScpiInstrument m_instrument;
    ScpiServer m_server;
    bool m_bListening = false;
    std::vector<QString> m_notices;
};

// A client that reads the server's answers as lines.
class Client : public LoopbackClient {
public:
    using LoopbackClient::LoopbackClient;

    // The next line without its line feed; none when the server closed the connection first
    // or nothing came in time.
    std::optional<std::string> ReadLine()
    {
        while (true) {
            const std::size_t end = m_inbox.find('\n');
            if (end != std::string::npos) {
                std::string line = m_inbox.substr(0, end);
                m_inbox.erase(0, end + 1);
                return line;
            }
            if (!ReadMore()) return std::nullopt;
        }
    }

    // Every line up to the end of the server's output; false when the server neither ended
    // it nor sent anything for kClientWait.
    bool ReadToEnd(std::vector<std::string>& lines)
    {
        while (ReadMore()) {
        }
        if (!m_bEnded) return false;
        for (std::size_t end; (end = m_inbox.find('\n')) != std::string::npos;) {
            lines.push_back(m_inbox.substr(0, end));
            m_inbox.erase(0, end + 1);
        }
        return m_inbox.empty();
    }
};

bool Matches(const std::vector<std::string>& lines, const std::vector<std::string>& patterns)
{
    if (lines.size() != patterns.size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!std::regex_match(lines[i], std::regex(patterns[i]))) return false;
    return true;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += "[" + line + "] ";
    return text;
}

}  // namespace

TEST(ScpiServer, ClientThatClosesItsWriteSideGetsEveryAnswerThenTheEnd)
{
    // What a shell pipe into a command-line client sends, or a script that shuts its side.
    const std::string power = R"(-?\d+\.\d\d)";
    struct Case {
        const char* input;
        std::vector<std::string> answers;  // patterns
    };
    const Case cases[] = {
        {"MEAS?\n", {power}},  // waits for the unit's next reading
        {"FETC?\n", {power}},
        {"*IDN?\n", {kIdentity}},
        {"*IDN?\r\nMEAS:TEMP?;BATT?\nBOGUS\nSYST:ERR?\n",
         {kIdentity, "25.00;600", R"(-113,"Undefined header")"}},
        // A rest without its line end is not a command.
        {"*IDN?\nMEAS?", {kIdentity}},
        {"", {}},
    };
    ServedMeter meter;
    ASSERT_TRUE(meter.Ready());
    const quint16 port = meter.Port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Several times, as the end of the input may arrive with the line or after it.
        for (int round = 0; round < 5; ++round) {
            std::vector<std::string> lines;
            bool ended = false;
            ASSERT_TRUE(RunClient([&] {
                Client client(port);
                if (!client.Connected() || !client.Send(c.input)) return;
                client.CloseWriteSide();
                ended = client.ReadToEnd(lines);
            }));
            EXPECT_TRUE(ended) << "the server did not close the connection";
            EXPECT_TRUE(Matches(lines, c.answers)) << Joined(lines);
        }
    }
    EXPECT_TRUE(WaitFor([&] { return meter.Server().ClientCount() == 0; }, 1s));
}

TEST(ScpiServer, IdleClientsDoNotLockANewOneOut)
{
    ServedMeter meter;
    ASSERT_TRUE(meter.Ready());
    const quint16 port = meter.Port();
    constexpr int kIdle = 40;
    std::optional<std::string> answer;
    double seconds = 0.0;
    ASSERT_TRUE(RunClient([&] {
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<Client>(port));
        std::this_thread::sleep_for(100ms);  // all of them taken in
        QElapsedTimer timer;
        timer.start();
        Client newcomer(port);
        if (newcomer.Send("*IDN?\n")) answer = newcomer.ReadLine();
        seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        // Each of them is still served.
        for (const auto& client : idle)
            if (!client->Send("*OPC?\n") || client->ReadLine() != "1") answer = "idle client lost";
    }));
    EXPECT_EQ(answer, kIdentity);
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(meter.Notices().empty());
}

TEST(ScpiServer, WhenEverySlotIsTakenANewcomerClosesOnlyAClientIdleLongEnough)
{
    ServedMeter meter;
    ASSERT_TRUE(meter.Ready());
    meter.Server().SetTimings(ScpiServer::kStallLimit, 600ms);
    const quint16 port = meter.Port();
    const std::size_t most = ScpiServer::kMostClients;
    EXPECT_GE(most, 128u);
    std::optional<std::string> refusedAnswer, newcomerAnswer, firstAnswer, thirdAnswer;
    bool refusedClosed = false, secondClosed = false, ownShareRefused = false;
    ASSERT_TRUE(RunClient([&] {
        // Two hosts take every slot, half each.
        std::vector<std::unique_ptr<Client>> clients;
        for (std::size_t i = 0; i < most; ++i)
            clients.push_back(std::make_unique<Client>(port, 0, i % 2 ? "127.0.0.3" : "127.0.0.2"));
        std::this_thread::sleep_for(100ms);
        // None has been idle long enough: the newcomer is closed at once.
        Client refused(port);
        if (refused.Send("*IDN?\n")) refusedAnswer = refused.ReadLine();
        refusedClosed = refused.ClosedByServer();
        std::this_thread::sleep_for(700ms);
        // The first one talks, so the second is now the one idle the longest.
        if (clients[0]->Send("*OPC?\n")) clients[0]->ReadLine();
        Client newcomer(port);
        if (newcomer.Send("*IDN?\n")) newcomerAnswer = newcomer.ReadLine();
        secondClosed = clients[1]->ClosedByServer();
        if (clients[0]->Send("*OPC?\n")) firstAnswer = clients[0]->ReadLine();
        if (clients[2]->Send("*OPC?\n")) thirdAnswer = clients[2]->ReadLine();
        // A host at its share closes only its own idle clients: 127.0.0.2's are all active now.
        for (std::size_t i = 0; i < most; i += 2)
            if (clients[i]->Send("*OPC?\n")) clients[i]->ReadLine();
        Client own(port, 0, "127.0.0.2");
        ownShareRefused = own.Send("*IDN?\n") && !own.ReadLine() && own.ClosedByServer();
    }));
    EXPECT_FALSE(refusedAnswer.has_value());
    EXPECT_TRUE(refusedClosed);
    EXPECT_EQ(newcomerAnswer, kIdentity);
    EXPECT_TRUE(secondClosed);
    EXPECT_EQ(firstAnswer, "1");
    EXPECT_EQ(thirdAnswer, "1");
    EXPECT_TRUE(ownShareRefused);
    // A line for the operator for the first refusal and one for the client that made room;
    // the second refusal, within the notices' interval, is held back.
    ASSERT_EQ(meter.Notices().size(), 2u);
    EXPECT_TRUE(meter.Notices()[0].contains(QStringLiteral("none has been idle for 10 s: refused")))
        << meter.Notices()[0].toStdString();
    EXPECT_TRUE(meter.Notices()[1].contains(QStringLiteral("idle for")))
        << meter.Notices()[1].toStdString();
}

TEST(ScpiServer, AClientThatReadsSlowlyIsServedAndOneThatTakesNothingIsClosed)
{
    ServedMeter meter;
    ASSERT_TRUE(meter.Ready());
    meter.Server().SetTimings(1500ms, ConnectionSlots::kShortestIdleToClose);
    constexpr int kQueries = 40000;  // answers of megabytes, over what the system buffers
    std::string queries;
    for (int i = 0; i < kQueries; ++i) queries += "*IDN?\n";
    int answered = 0;
    bool deafClosed = false;
    ASSERT_TRUE(RunClient([&] {
        Client slow(meter.Port(), 4096);
        Client deaf(meter.Port(), 4096);
        std::thread sender([&] { slow.Send(queries); });
        std::thread deafSender([&] { deaf.Send(queries); });
        std::optional<std::string> line;
        while (answered < kQueries && (line = slow.ReadLine()) && *line == kIdentity) {
            if (++answered % 200 == 0) std::this_thread::sleep_for(1ms);
        }
        sender.join();
        // The deaf one has taken nothing for longer than the stall limit by now.
        std::this_thread::sleep_for(2500ms);
        deafClosed = deaf.ClosedByServer();
        deafSender.join();
    }, 60s));
    EXPECT_EQ(answered, kQueries);
    EXPECT_TRUE(deafClosed);
}

TEST(ScpiServer, LineLimitCountsTheLineWithoutItsEndHoweverTcpSplitsIt)
{
    // A command padded with blanks to the length of the line.
    const auto line = [](std::size_t length) { return std::string(length - 5, ' ') + "*IDN?"; };
    const std::size_t longest = ScpiServer::kLongestLine;
    struct Case {
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {line(longest) + "\n", true},         // at the limit
        {line(longest) + "\r\n", true},       // at the limit, ended by CR LF
        {line(longest + 1) + "\n", false},    // one over
        {line(longest + 1) + "\r\n", false},  // one over, ended by CR LF
        {line(longest) + "\r\r\n", false},    // only the last CR belongs to the line end
    };
    ServedMeter meter;
    ASSERT_TRUE(meter.Ready());
    const quint16 port = meter.Port();
    for (const Case& c : cases) {
        const std::vector<std::string> expected =
            c.accepted ? std::vector<std::string>{kIdentity, kNoErrorAnswer}
                       : std::vector<std::string>{kTooMuchDataAnswer};
        // Whole, and cut before each of its last bytes.
        for (std::size_t cut = c.bytes.size(); cut + 5 > c.bytes.size(); --cut) {
            SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes cut at " + std::to_string(cut));
            std::vector<std::string> lines;
            ASSERT_TRUE(RunClient([&] {
                Client client(port);
                client.Send(c.bytes.substr(0, cut));
                std::this_thread::sleep_for(20ms);  // the server reads the first part alone
                client.Send(c.bytes.substr(cut) + "SYST:ERR?\n");
                for (std::size_t i = 0; i < expected.size(); ++i)
                    if (const auto answer = client.ReadLine()) lines.push_back(*answer);
            }));
            EXPECT_EQ(lines, expected);
        }
    }
}

TEST(ScpiServer, ConnectionsQueuedWhileTheServerIsBusyAreAllTakenAtOnce)
{
    // The event loop does not run here: the connections wait in the listen queue, as they do
    // when a fast connect and close loop outpaces the server.
    constexpr int kQueued = 200;
    // The system caps every listen queue.
    std::ifstream cap("/proc/sys/net/core/somaxconn");
    int most = 0;
    if (cap >> most && most < kQueued) GTEST_SKIP() << "net.core.somaxconn is " << most;
    ServedMeter meter;
    ASSERT_TRUE(meter.Ready());
    const quint16 port = meter.Port();
    std::vector<int> sockets;
    for (int i = 0; i < kQueued; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        sockets.push_back(fd);
    }
    // A connection the queue had no room for waits a second before its next attempt.
    std::vector<pollfd> pending;
    for (const int fd : sockets) pending.push_back({fd, POLLOUT, 0});
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    int connected = 0;
    while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
        ::poll(pending.data(), pending.size(), 50);
        std::erase_if(pending, [&](const pollfd& p) {
            if ((p.revents & POLLOUT) == 0) return false;
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) ++connected;
            return true;
        });
    }
    EXPECT_EQ(connected, kQueued);
    for (const int fd : sockets) ::close(fd);
    EXPECT_TRUE(WaitFor([&] { return meter.Server().ClientCount() == 0; }, 5s));
}

TEST(ScpiServer, SetupWithASlowUnitHoldsUpNoOtherClient)
{
    // The unit answers every request 700 ms late: the setup waits for it three times.
    zantrel::SimulatedUnitConfig slow;
    slow.replyDelay = 700ms;
    ServedMeter meter({slow});
    ASSERT_TRUE(meter.Ready());
    const quint16 port = meter.Port();
    std::optional<std::string> completed;
    std::vector<std::optional<std::string>> identities;
    std::chrono::steady_clock::duration worst{};
    ASSERT_TRUE(RunClient([&] {
        Client setter(port);
        Client asker(port);
        std::atomic<bool> done{false};
        std::thread setting([&] {
            if (setter.Send("FREQ 915MHZ;*OPC?\n")) completed = setter.ReadLine();
            done = true;
        });
        // *IDN? every 50 ms for as long as the setup takes.
        while (!done && identities.size() < 200) {
            const auto started = std::chrono::steady_clock::now();
            identities.push_back(asker.Send("*IDN?\n") ? asker.ReadLine() : std::nullopt);
            worst = std::max(worst, std::chrono::steady_clock::now() - started);
            std::this_thread::sleep_for(50ms);
        }
        setting.join();
    }));
    EXPECT_EQ(completed, "1");
    EXPECT_GT(identities.size(), 10u);  // asked all along the setup
    for (const auto& identity : identities) EXPECT_EQ(identity, kIdentity);
    EXPECT_LT(worst, 50ms) << std::chrono::duration<double, std::milli>(worst).count() << " ms";
}
