// The HTTP front end on real sockets on 127.0.0.1, against a bench of simulated units: every
// path and method, requests it cannot read and heads that never end, clients that close their
// side, idle connections, a full house, clients that read slowly or not at all, and event
// streams read and not read.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/HttpFrontEnd.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackClient.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {


// Two simulated units at steady powers, served on a free port of 127.0.0.1.
class ServedBench {
public:
    // The front end gets 5025 as the port to name in the instrument's address on the
    // identification page; it listens on a port of its own, chosen in Listen.
    ServedBench() : m_fixture({SteadyUnit(12.3, 10.0, "QM0001"), SteadyUnit(-20.0, 10.0, "QM0002")}), m_meter(m_fixture.Bench().Operations()),
                    m_http(m_meter, 5025)
    {
        m_fixture.Start();
        QString error;
        // A constructor cannot hold an ASSERT, so the result is kept for Ready(), which each test
        // asserts first.
        m_bListening = m_http.Listen(QHostAddress::LocalHost, 0, error);
    }

    bool Ready() { return m_bListening && m_fixture.Session(1).IsConnected() &&
                          m_fixture.Session(2).IsConnected(); }
    HttpFrontEnd& Http() { return m_http; }
    quint16 Port() const { return m_http.Port(); }
    SessionFixture& Fixture() { return m_fixture; }

private:
    // The order matters: m_meter refers into the fixture and m_http is built on m_meter, so the
    // fixture must be constructed first and destroyed last.
    SessionFixture m_fixture;
    MeterOperations& m_meter;
    HttpFrontEnd m_http;
    bool m_bListening = false;
};

// The values are strings as sent. Reading a missing header with [] gives an empty string, which
// fails a comparison without stopping the test.
struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A client that reads the server's answers as HTTP responses and event streams.
class Client : public LoopbackClient {
public:
    using LoopbackClient::LoopbackClient;

    // The next response; a HEAD's (`head`) has no body whatever its length says.
    std::optional<Response> Read(bool head = false)
    {
        std::size_t end;
        while ((end = m_inbox.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore()) return std::nullopt;
        Response response;
        // Keeps the line end of the last header, so each line in the loop below, the last one too,
        // is closed by one.
        const std::string lines = m_inbox.substr(0, end + 2);
        m_inbox.erase(0, end + 4);
        // In "HTTP/1.1 200 OK" the status is the three characters from position 9.
        response.status = std::stoi(lines.substr(9, 3));
        for (std::size_t at = lines.find("\r\n") + 2; at < lines.size();) {
            const std::size_t next = lines.find("\r\n", at);
            const std::string line = lines.substr(at, next - at);
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Skips the colon and the one blank behind it.
            response.headers[name] = line.substr(colon + 2);
            at = next + 2;
        }
        const auto length = response.headers.find("content-length");
        // An answer without a length counts as having no body. This lets Read take the head of an
        // event stream and leave its events in m_inbox for Events().
        const std::size_t size = head || length == response.headers.end() ? 0 : std::stoul(length->second);
        while (m_inbox.size() < size)
            if (!ReadMore()) return std::nullopt;
        response.body = m_inbox.substr(0, size);
        // Takes out exactly one response; when several requests were sent at once, the next
        // response follows directly.
        m_inbox.erase(0, size);
        return response;
    }

    std::optional<Response> Ask(const std::string& request, bool head = false)
    {
        if (!Send(request)) return std::nullopt;
        return Read(head);
    }

    // The events of a stream that arrive within `duration`, each the JSON of its data line.
    std::vector<QJsonObject> Events(std::chrono::milliseconds duration)
    {
        // An event ends at an empty line; blocks without a data line are passed over, and an
        // unfinished one stays in m_inbox for the next call. The time is checked between reads, so
        // a call can last one read longer than asked.
        std::vector<QJsonObject> events;
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            for (std::size_t end; (end = m_inbox.find("\n\n")) != std::string::npos;) {
                const std::string block = m_inbox.substr(0, end);
                m_inbox.erase(0, end + 2);
                const std::size_t data = block.find("data: ");
                if (data != std::string::npos)
                    events.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(
                                                                 block.substr(data + 6)))
                                         .object());
            }
            if (!ReadMore()) break;
        }
        return events;
    }
};

std::string Get(const std::string& path, const std::string& method = "GET")
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}  // namespace

TEST(HttpFrontEnd, AnswersItsPathsReadOnly)
{
    struct Case {
        std::string request;
        int status;
        std::string contentType;
        std::string bodyHolds;
    };
    // An empty bodyHolds is found in any body, so those cases check just the status and the
    // headers. The query after /metrics must not keep the path from being recognised.
    const Case cases[] = {
        {Get("/metrics"), 200, "text/plain; version=0.0.4; charset=utf-8",
         "zantrel_power_dbm{channel=\"2\",serial=\"QM0002\"} -20\n"},
        {Get("/api/units"), 200, "application/json", "\"serial\":\"QM0002\""},
        {Get("/lxi/identification"), 200, "text/xml; charset=utf-8",
         "<InstrumentAddressString>TCPIP::127.0.0.1::5025::SOCKET"},
        {Get("/"), 200, "text/html; charset=utf-8", "<span class=\"big dbm\">12.3</span>"},
        {Get("/metrics?unit=1"), 200, "text/plain; version=0.0.4; charset=utf-8", "# TYPE"},
        {Get("/favicon.ico"), 404, "text/plain; charset=utf-8", "Not Found"},
        {Get("/metrics", "POST"), 405, "text/plain; charset=utf-8", "Method Not Allowed"},
        {Get("/metrics", "DELETE"), 405, "text/plain; charset=utf-8", ""},
        {Get("/", "PROPFIND"), 405, "text/plain; charset=utf-8", ""},
    };
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    std::vector<std::optional<Response>> responses;
    std::optional<Response> head;
    std::optional<Response> afterHead;
    std::optional<Response> withBody;
    bool closedAfterBody = false;
    ASSERT_TRUE(RunClient([&] {
        Client client(bench.Port());  // one connection for all of them
        // Since all the cases share this connection, the 404 and 405 answers must leave it open
        // for the request that follows.
        for (const Case& c : cases) responses.push_back(client.Ask(c.request));
        head = client.Ask(Get("/metrics", "HEAD"), true);
        afterHead = client.Ask(Get("/api/units"));
        // A body is never read: the answer comes on the head, then the close.
        Client putter(bench.Port());
        withBody = putter.Ask("PUT /api/units HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
        closedAfterBody = putter.ClosedByServer();
    }));
    // The results are checked out here because an ASSERT inside the lambda would leave just the
    // lambda and let the test go on.
    ASSERT_EQ(responses.size(), std::size(cases));
    for (std::size_t i = 0; i < responses.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(responses[i].has_value());
        EXPECT_EQ(responses[i]->status, c.status);
        EXPECT_EQ(responses[i]->headers["content-type"], c.contentType);
        EXPECT_NE(responses[i]->body.find(c.bodyHolds), std::string::npos) << responses[i]->body;
        if (c.status == 405) {
            EXPECT_EQ(responses[i]->headers["allow"], "GET, HEAD");
        }
    }
    // HEAD: GET's headers without the body, and the connection goes on.
    ASSERT_TRUE(head && afterHead);
    EXPECT_EQ(head->status, 200);
    // The length is that of the page GET would send. If the page had been sent as well, the next
    // answer would have been read from the middle of it, and afterHead would not be a 200 starting
    // with '['.
    EXPECT_GT(std::stoul(head->headers["content-length"]), 1000u);
    EXPECT_EQ(afterHead->status, 200);
    EXPECT_EQ(afterHead->body.front(), '[');
    ASSERT_TRUE(withBody.has_value());
    EXPECT_EQ(withBody->status, 405);
    EXPECT_EQ(withBody->headers["allow"], "GET, HEAD");
    EXPECT_EQ(withBody->headers["connection"], "close");
    EXPECT_TRUE(closedAfterBody);
}

TEST(HttpFrontEnd, ARequestItCannotReadIsAnswered400AndClosed)
{
    // piece is the size of the portions the bytes are sent in, 0 meaning all at once, so the limit
    // is tested on a head that arrives whole and on one that grows.
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t piece;
        int status;
    };
    // 9000 characters in a single header go past the 8192 bytes of 8 KiB, though the head is
    // otherwise well formed.
    const std::string big = "GET /metrics HTTP/1.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n";
    const Case cases[] = {
        {"no path", "GET  HTTP/1.1\r\n\r\n", 0, 400},
        {"a space in the path", "GET /a b HTTP/1.1\r\n\r\n", 0, 400},
        {"no HTTP version", "GET /metrics FTP/1.1\r\n\r\n", 0, 400},
        {"after a good request", Get("/api/units") + "GET /x FTP/1.1\r\n\r\n", 0, 400},
        {"a head over 8 KiB", big, 0, 431},
        {"a head over 8 KiB in pieces", big, 700, 431},
        {"a head that never ends", "GET / HTTP/1.1\r\nX: " + std::string(100000, 'b'), 4096, 431},
    };
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the last response, because the case with a good request in front first gets its
        // 200 and then the 400. In the case that never ends, 431 must come from the size alone, as
        // no empty line ever arrives.
        std::optional<Response> last;
        bool closed = false;
        ASSERT_TRUE(RunClient([&] {
            Client client(bench.Port());
            client.Send(c.bytes, c.piece);  // the server may close before the rest arrives
            while (std::optional<Response> response = client.Read()) last = response;
            closed = client.ClosedByServer();
        }));
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->status, c.status);
        EXPECT_EQ(last->headers["connection"], "close");
        EXPECT_TRUE(closed);
    }
    // Closing must also release the connections on the server's side, which can take a moment
    // after the client has seen the end.
    EXPECT_TRUE(WaitFor([&] { return bench.Http().ConnectionCount() == 0; }, 2s));
}

TEST(HttpFrontEnd, AClientThatEndsItsSideStillGetsItsAnswer)
{
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    // Both ways of announcing the last request must lead to the same: a complete answer, then the
    // close.
    for (const bool closeWriteSide : {true, false}) {
        std::optional<Response> response;
        bool closed = false;
        ASSERT_TRUE(RunClient([&] {
            Client client(bench.Port());
            // A shell pipe closes its side; a script may say Connection: close instead.
            client.Send(closeWriteSide ? Get("/api/units")
                                       : "GET /api/units HTTP/1.1\r\nConnection: close\r\n\r\n");
            if (closeWriteSide) client.CloseWriteSide();
            response = client.Read();
            closed = client.ClosedByServer();
        }));
        ASSERT_TRUE(response.has_value()) << closeWriteSide;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(response->body)).array().size(), 2);
        EXPECT_TRUE(closed);
    }
}

TEST(HttpFrontEnd, IdleConnectionsAreClosedButAnOpenStreamIsNot)
{
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    // A short idle limit of 400 ms keeps the test short; the pace of the events stays as it is.
    bench.Http().SetTimings(400ms, HttpFrontEnd::kEventInterval);
    bool silentClosed = false;
    bool keptAliveClosed = false;
    bool talkerAnswered = false;
    std::size_t events = 0;
    ASSERT_TRUE(RunClient([&] {
        Client silent(bench.Port());  // never sends a byte
        Client keptAlive(bench.Port());
        keptAlive.Ask(Get("/metrics"));
        Client talker(bench.Port());  // a head that comes slowly is not idle
        talker.Send("GET /metrics HTTP/1.1\r\nX-Slow: ");
        Client stream(bench.Port());
        stream.Send(Get("/events"));
        // Takes the head off the stream, so Events() later starts at the first event.
        stream.Read();
        // Eight pauses of 150 ms make 1200 ms, three times the idle limit, while the gap between
        // two bytes stays well below it. The limit thus has to count from the last byte and not
        // from the start of the request.
        for (int i = 0; i < 8; ++i) {
            talker.Send("a");
            std::this_thread::sleep_for(150ms);
        }
        // The head's end right after its last byte: the talker was never idle for the limit.
        const std::optional<Response> answer = talker.Ask("\r\n\r\n");
        talkerAnswered = answer && answer->status == 200;
        // The stream's client has sent nothing since its request, for just as long as the closed
        // ones, yet events must still arrive.
        events = stream.Events(300ms).size();
        silentClosed = silent.ClosedByServer();
        keptAliveClosed = keptAlive.ClosedByServer();
    }));
    EXPECT_TRUE(silentClosed);
    EXPECT_TRUE(keptAliveClosed);
    EXPECT_TRUE(talkerAnswered);
    EXPECT_GE(events, 1u);
}

TEST(HttpFrontEnd, AtTheLimitANewcomerClosesOnlyAConnectionIdleLongEnough)
{
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    // The third time is how long a connection must have been idle before a newcomer may close it.
    // The general idle limit keeps its default, so it is not what closes connections here.
    bench.Http().SetTimings(HttpFrontEnd::kIdleLimit, HttpFrontEnd::kEventInterval, 700ms);
    const std::size_t most = HttpFrontEnd::kMostConnections;
    bool firstIdleClosed = false;
    bool streamStillOpen = false;
    std::optional<Response> refused, newcomer;
    std::size_t lastIdleAnswers = 0;
    ASSERT_TRUE(RunClient([&] {
        // Two hosts take every slot, half each (one address may hold no more).
        Client stream(bench.Port(), 0, "127.0.0.2");
        stream.Send(Get("/events"));
        stream.Read(true);
        std::vector<std::unique_ptr<Client>> idle;
        for (std::size_t i = 1; i < most; ++i) {
            idle.push_back(std::make_unique<Client>(bench.Port(), 0, i % 2 ? "127.0.0.3" : "127.0.0.2"));
            std::this_thread::sleep_for(2ms);  // each idle a little longer than the next
        }
        std::this_thread::sleep_for(100ms);
        // None idle long enough yet: refused.
        refused = Client(bench.Port()).Ask(Get("/metrics"));
        // After this pause the idle ones have all passed 700 ms, so the newcomer may take the
        // place of the one idle longest, the first opened.
        std::this_thread::sleep_for(900ms);
        Client late(bench.Port());
        newcomer = late.Ask(Get("/metrics"));
        firstIdleClosed = idle.front()->ClosedByServer();
        // The stream is older than every idle connection and its client has sent nothing more, but
        // it is in use and must not be the one closed.
        streamStillOpen = !stream.Events(600ms).empty();
        // The three opened last have been idle the shortest time, so they must still answer after
        // the newcomer was let in.
        for (std::size_t i = idle.size() - 3; i < idle.size(); ++i)
            if (idle[i]->Ask(Get("/api/units"))) ++lastIdleAnswers;
    }));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 503);
    // The refusal tells the client to try again in 10 seconds.
    EXPECT_EQ(refused->headers["retry-after"], "10");
    EXPECT_EQ(refused->headers["connection"], "close");
    ASSERT_TRUE(newcomer.has_value());
    EXPECT_EQ(newcomer->status, 200);
    EXPECT_TRUE(firstIdleClosed);
    EXPECT_TRUE(streamStillOpen);
    EXPECT_EQ(lastIdleAnswers, 3u);
    EXPECT_LE(bench.Http().ConnectionCount(), most);
}

TEST(HttpFrontEnd, AClientThatReadsSlowlyIsServedAndOneThatTakesNothingIsClosed)
{
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    bench.Http().SetTimings(1s, HttpFrontEnd::kEventInterval);
    constexpr int kRequests = 200;
    std::string requests;
    for (int i = 0; i < kRequests; ++i) requests += Get("/");
    int answered = 0;
    bool deafClosed = false;
    ASSERT_TRUE(RunClient([&] {
        Client slow(bench.Port(), 4096);
        Client deaf(bench.Port(), 4096);
        // All 200 requests are sent before the first answer is read, so the answers pile up and go
        // out only as fast as the client takes them.
        slow.Send(requests);
        deaf.Send(requests);
        while (answered < kRequests) {
            const std::optional<Response> response = slow.Read();
            if (!response || response->status != 200) break;
            // Ten pauses of 10 ms over the whole run, each far below the 1 s limit: a client that
            // keeps taking data must not be counted as idle.
            if (++answered % 20 == 0) std::this_thread::sleep_for(10ms);
        }
        // The deaf one has taken nothing for longer than the idle limit by now.
        std::this_thread::sleep_for(1500ms);
        deafClosed = deaf.ClosedByServer();
    }, 60s));
    EXPECT_EQ(answered, kRequests);
    EXPECT_TRUE(deafClosed);
}

TEST(HttpFrontEnd, AStreamFollowsTheReadingsAndShowsADashWithoutOne)
{
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    std::optional<Response> headers;
    std::vector<QJsonObject> events;
    std::vector<QJsonObject> afterSilence;
    std::atomic<bool> silenced{false};
    ASSERT_TRUE(RunClient([&] {
        Client stream(bench.Port());
        stream.Send(Get("/events"));
        headers = stream.Read(true);
        events = stream.Events(1200ms);
        bench.Fixture().Unit(1)->FallSilent();
        silenced = true;
        // These events are thrown away, as the first of them may still show the last reading from
        // before the silence.
        stream.Events(1500ms);  // past the age of a present reading
        afterSilence = stream.Events(600ms);
    }));
    ASSERT_TRUE(headers.has_value());
    EXPECT_EQ(headers->headers["content-type"], "text/event-stream");
    // The first event carries the history; then at least two a second.
    ASSERT_GE(events.size(), 4u);
    EXPECT_TRUE(events.front().contains("history"));
    // The history comes once at the start; repeating it would make each later event as large as
    // the first.
    EXPECT_FALSE(events.back().contains("history"));
    const QJsonArray units = events.back()["units"].toArray();
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].toObject()["dbm"].toString(), "12.3");
    EXPECT_EQ(units[1].toObject()["dbm"].toString(), "-20.0");
    // -20 dBm is 0.01 mW, shown as 10.0 µW.
    EXPECT_EQ(units[1].toObject()["w"].toString(), "10.0 \u00b5W");
    ASSERT_FALSE(afterSilence.empty());
    const QJsonArray silent = afterSilence.back()["units"].toArray();
    EXPECT_EQ(silent[0].toObject()["dbm"].toString(), "12.3");
    EXPECT_EQ(silent[1].toObject()["dbm"].toString(), "\u2014");
    // A unit without a present reading has the dash as its text and no number at all, while the
    // first unit's value goes on as before.
    EXPECT_FALSE(silent[1].toObject().contains("p"));
}

TEST(HttpFrontEnd, AStreamThatIsNotReadIsHeldToItsBoundAndLetGo)
{
    ServedBench bench;
    ASSERT_TRUE(bench.Ready());
    // Events fast enough to fill what the system buffers within the test.
    bench.Http().SetTimings(1s, 2ms);
    qint64 mostUnsent = 0;
    bool hadStream = false;
    std::atomic<bool> letGo{false};  // while its reader still held it
    std::atomic<bool> readerGone{false};
    QTimer sampler;
    // Samples the server while the client holds its connection, keeping the highest count of
    // unsent bytes. It counts as let go only if a stream was seen earlier, is gone now, and the
    // reader has not left yet.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        mostUnsent = std::max(mostUnsent, bench.Http().UnsentBytes());
        const bool stream = bench.Http().StreamCount() > 0;
        if (hadStream && !stream && !readerGone) letGo = true;

        hadStream = hadStream || stream;
    });
    sampler.start(20);
    std::optional<Response> other;
    ASSERT_TRUE(RunClient([&] {
        Client stuck(bench.Port(), 2048);
        stuck.Send(Get("/events"));
        std::this_thread::sleep_for(1s);
        Client client(bench.Port());
        // Another client must be served while the stuck stream is still there.
        other = client.Ask(Get("/metrics"));
        // The stream fills what the system holds for it, then the server's bound, and is let go
        // once it has taken nothing for the idle limit.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        // The deadline ends the wait if the server never lets go, so the test fails at letGo and
        // does not hang.
        while (!letGo && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        // Set before stuck is destroyed at the end of the lambda, so a stream that ends because
        // its reader closed is not taken for one the server let go.
        readerGone = true;
    }));
    sampler.stop();
    EXPECT_TRUE(hadStream);
    // Shows that bytes really were held back; without it the bound below would hold even for a
    // stream that never filled up.
    EXPECT_GT(mostUnsent, 0);
    EXPECT_LE(mostUnsent, static_cast<qint64>(HttpFrontEnd::kMostUnsentEvents));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->status, 200);
    EXPECT_TRUE(letGo);
}
