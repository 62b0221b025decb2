// What the LAN front ends say about the units: the metrics, the units as JSON, the LXI
// identification, the live page's texts and the DNS-SD names.
// A serial number may be a port's path and hold any character; it comes out escaped in every
// format that needs it, and whole.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <map>
#include <string>

#include "service/DnsSdAdvertiser.h"
#include "service/LivePage.h"
#include "service/MetricsText.h"
#include "session/LogWriteErrors.h"
#include "service/UnitDocuments.h"

using namespace std::chrono;

namespace {

// Holds what the formats treat specially: angle brackets, ampersand and quotes for XML and HTML,
// the double quote and backslash for JSON and metric labels, and a newline, which would end a
// metrics line early.
const std::string kHostile = "/dev/<b>&\"'\\\n";

// withReading decides the link, the connected flag and whether there is a present reading.
// Everything else is the same either way, so a test can tell what goes with the reading from what
// stays while the unit is away.
ChannelStatus Channel(int number, const std::string& serial, bool withReading)
{
    ChannelStatus channel;
    channel.channel = number;
    channel.unit.channel = number;
    channel.unit.serial = serial;
    channel.unit.loaded = true;
    channel.unit.link = withReading ? UnitLink::Connected : UnitLink::Gone;
    // Shown as "1.05": the second number is padded to two digits.
    channel.unit.properties.firmware = {1, 5};
    // Day, month, year; the metrics turn it round to "2008-03-18".
    channel.unit.properties.calDate = {18, 3, 2008};
    channel.unit.properties.frequencyMHz = 910;
    channel.connected = withReading;
    channel.readings = 42;
    // A quarter second past the time of the present reading below. The metrics must show
    // 1236071107.25, so a timestamp cut to whole seconds is noticed, and the two times cannot be
    // mixed up.
    channel.latestReadingTime = system_clock::time_point{} + milliseconds(1236071107250);
    channel.refusedFrames = 5;
    // The count SCPI answers was cleared after 7 failures and 3 came since.
    channel.functions.failures = 3;
    // The 7 cleared and the 3 since. It differs from the count above, so the metrics test sees
    // which of the two is exported.
    channel.limitFailuresSinceStart = 10;
    if (withReading)
        channel.present = MakeMeterReading(12.3, 25.0, 600.0, steady_clock::now(),
                                           system_clock::time_point{} + seconds(1236071107));
    return channel;
}

// The samples of an exposition, by metric name and labels, as a scraper would read them.
std::map<std::string, std::string> Samples(const std::string& text)
{
    std::map<std::string, std::string> samples;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Skips the HELP and TYPE lines, which start with '#', so the map holds samples only.
        if (line.empty() || line[0] == '#') continue;
        // The last space, not the first: a label value may hold spaces itself, as model="Corvane
        // Power Meter" does. What follows the last one is the value, and all before it, labels
        // included, is the key.
        const std::size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

}  // namespace

TEST(MetricsText, AUnitWithoutAPresentReadingHasNoReadingSamples)
{
    // One unit with a reading and one that is gone, in the same text, so the samples of the second
    // cannot be missing merely because the whole family is.
    const std::string text =
        MetricsText({Channel(1, "QM0001", true), Channel(2, "QM0002", false)});
    const std::map<std::string, std::string> samples = Samples(text);
    const std::string one = R"({channel="1",serial="QM0001"})";
    const std::string two = R"({channel="2",serial="QM0002"})";
    // A missing sample makes at() throw, which fails the test, so no separate check for presence
    // is needed.
    EXPECT_EQ(samples.at("zantrel_power_dbm" + one), "12.3");
    EXPECT_EQ(samples.at("zantrel_temperature_celsius" + one), "25");
    EXPECT_EQ(samples.at("zantrel_battery" + one), "600");
    EXPECT_EQ(samples.at("zantrel_unit_connected" + one), "1");
    EXPECT_EQ(samples.at("zantrel_unit_connected" + two), "0");
    for (const char* name : {"zantrel_power_dbm", "zantrel_power_watts",
                             "zantrel_temperature_celsius", "zantrel_battery"})
        EXPECT_EQ(samples.count(name + two), 0u) << name;
    // What the unit holds and what was counted stays while it is away.
    EXPECT_EQ(samples.at("zantrel_frequency_hertz" + two), "910000000");
    EXPECT_EQ(samples.at("zantrel_readings_total" + two), "42");
    EXPECT_EQ(samples.at("zantrel_last_reading_timestamp_seconds" + two), "1236071107.25");
    EXPECT_EQ(samples.at("zantrel_read_errors_total" + two), "5");
    // The counter counts since the start, whatever a client cleared.
    EXPECT_EQ(samples.at("zantrel_limit_failures_total" + two), "10");
    // The labels are part of the key, so this also fixes their order. The raw string is split in
    // the middle of the model's name and joined again by the compiler.
    EXPECT_EQ(samples.at(R"(zantrel_unit_info{channel="2",serial="QM0002",model="Corvane Power )"
                         R"(Meter",firmware="1.05",calibration_date="2008-03-18"})"),
              "1");
    // The process's failed log writes, without labels.
    EXPECT_EQ(samples.at("zantrel_log_write_errors_total"), std::to_string(LogWriteErrorsTotal()));
    // Every family is announced once, with its type, before its samples.
    for (const char* family : {"zantrel_unit_info gauge", "zantrel_power_dbm gauge",
                               "zantrel_readings_total counter",
                               "zantrel_last_reading_timestamp_seconds gauge",
                               "zantrel_read_errors_total counter",
                               "zantrel_limit_failures_total counter",
                               "zantrel_log_write_errors_total counter"}) {
        // The newline at the end keeps a longer type name from matching. Equal first and last
        // positions mean at most one announcement; they are also equal when there is none, both
        // being npos, hence the second check.
        const std::string type = std::string("# TYPE ") + family + '\n';
        EXPECT_EQ(text.find(type), text.rfind(type)) << family;
        EXPECT_NE(text.find(type), std::string::npos) << family;
    }
}

TEST(MetricsText, AChannelWithoutAnyReadingYetHasNoTimestamp)
{
    ChannelStatus waiting = Channel(1, "QM0001", false);
    // The helper sets a time even for a unit that is gone, so it has to be removed here. The count
    // of readings stays at 42, which shows that the timestamp depends on the time alone and not on
    // the count.
    waiting.latestReadingTime.reset();
    const std::map<std::string, std::string> samples = Samples(MetricsText({waiting}, {}));
    EXPECT_EQ(samples.count(R"(zantrel_last_reading_timestamp_seconds{channel="1",serial="QM0001"})"),
              0u);
    EXPECT_EQ(samples.at(R"(zantrel_readings_total{channel="1",serial="QM0001"})"), "42");
}

TEST(MetricsText, TheProcessUnderTheStandardNamesWithoutLabels)
{
    // Only the fields set below count as read. The figures are large enough to show that bytes are
    // written out in full and not with an exponent.
    ProcessFigures process;
    process.cpuSeconds = 12.34;
    process.residentBytes = 20537344;
    process.virtualBytes = 519483392;
    process.openFds = 15;
    process.startTimeSeconds = 1797457449.2;  // maxFds could not be read
    const std::string text = MetricsText({Channel(1, "QM0001", true)}, process);
    const std::map<std::string, std::string> samples = Samples(text);
    EXPECT_EQ(samples.at("process_cpu_seconds_total"), "12.34");
    EXPECT_EQ(samples.at("process_resident_memory_bytes"), "20537344");
    EXPECT_EQ(samples.at("process_virtual_memory_bytes"), "519483392");
    EXPECT_EQ(samples.at("process_open_fds"), "15");
    EXPECT_EQ(samples.at("process_start_time_seconds"), "1797457449.2");
    for (const char* family : {"process_cpu_seconds_total counter", "process_open_fds gauge",
                               "process_resident_memory_bytes gauge",
                               "process_start_time_seconds gauge"})
        EXPECT_NE(text.find(std::string("# TYPE ") + family + '\n'), std::string::npos) << family;
    // A figure that could not be read has no family at all, not a sample of 0.
    EXPECT_EQ(text.find("process_max_fds"), std::string::npos);
}

TEST(MetricsText, LabelValuesAndNumbersAsTheFormatWritesThem)
{
    // The double quote and the backslash each get a backslash, and the newline becomes a backslash
    // and the letter n. Angle brackets, the ampersand and the single quote stay as they are, since
    // they mean nothing in this format.
    EXPECT_EQ(PrometheusLabelValue(kHostile), "/dev/<b>&\\\"'\\\\\\n");
    EXPECT_NE(MetricsText({Channel(1, kHostile, true)}).find(R"(serial="/dev/<b>&\"'\\\n")"),
              std::string::npos);
    // Whole numbers lose their decimals, 600.0 becoming "600", and 9.1e8 is written without an
    // exponent while 1e-12 keeps one. The long fraction must come out with all its digits, so that
    // reading it back gives the same double.
    const struct {
        double value;
        const char* text;
    } numbers[] = {{12.3, "12.3"}, {600.0, "600"}, {0.016982436524617443, "0.016982436524617443"},
                   {9.1e8, "910000000"}, {-0.5, "-0.5"}, {1e-12, "1e-12"},
                   {std::numeric_limits<double>::infinity(), "+Inf"}};
    for (const auto& number : numbers) EXPECT_EQ(PrometheusNumber(number.value), number.text);
    EXPECT_EQ(PrometheusNumber(std::nan("")), "NaN");
}

TEST(UnitsJson, ReadingFieldsOnlyWithAPresentReading)
{
    // The document is read back with Qt's parser, so the serial is checked by what a client would
    // get and not by how it was escaped.
    const QJsonArray units = QJsonDocument::fromJson(UnitsJson({Channel(1, kHostile, true),
                                                                Channel(2, "QM0002", false)}))
                                 .array();
    // An assertion, because the lines below index both elements.
    ASSERT_EQ(units.size(), 2);
    const QJsonObject first = units[0].toObject();
    EXPECT_EQ(first["channel"].toInt(), 1);
    EXPECT_EQ(first["serial"].toString().toStdString(), kHostile);
    EXPECT_EQ(first["model"].toString(), "Corvane Power Meter");
    EXPECT_EQ(first["firmware"].toString(), "1.05");
    EXPECT_TRUE(first["connected"].isBool() && first["connected"].toBool());
    EXPECT_EQ(first["frequency_hz"].toDouble(), 910e6);
    EXPECT_EQ(first["power_dbm"].toDouble(), 12.3);
    EXPECT_EQ(first["temperature_c"].toDouble(), 25.0);
    EXPECT_EQ(first["battery"].toDouble(), 600.0);
    // The time of the present reading, with milliseconds and in UTC. The channel's latest reading
    // time would end in .250Z instead.
    EXPECT_EQ(first["time_utc"].toString(), "2009-03-03T09:05:07.000Z");
    const QJsonObject second = units[1].toObject();
    EXPECT_FALSE(second["connected"].toBool());
    // The fields must be absent altogether; a null or a zero would still be contained and fail.
    for (const char* field : {"power_dbm", "power_w", "temperature_c", "battery", "time_utc"})
        EXPECT_FALSE(second.contains(field)) << field;
}

TEST(LxiIdentification, NamesTheFirstChannelAndWhereItIsReached)
{
    struct Case {
        QString host;
        QString scpi;
        QString home;
    };
    const Case cases[] = {
        {"192.0.2.7", "TCPIP::192.0.2.7::5025::SOCKET", "http://192.0.2.7:8080/"},
        {"meter.example", "TCPIP::meter.example::5025::SOCKET", "http://meter.example:8080/"},
        {"fe80::1", "TCPIP::[fe80::1]::5025::SOCKET", "http://[fe80::1]:8080/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // Two channels go in, and the single serial number expected below is that of the first.
        // The serial argument is empty because it matters only when there is no channel.
        const QByteArray document = LxiIdentification(
            {Channel(1, kHostile, true), Channel(2, "QM0002", true)}, "", {c.host, 5025, 8080});
        // Counted in the raw bytes, before parsing: a serial written without escaping would show
        // up here as a tag.
        EXPECT_EQ(document.count("<b>"), 0);
        QXmlStreamReader xml(document);
        std::map<QString, QStringList> texts;
        QString root;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (root.isEmpty()) root = xml.name().toString();
            const QString name = xml.name().toString();
            // LXIDevice and Interface hold other elements, and readElementText raises an error on
            // a child element, so their text is not asked for. The others are collected in lists,
            // which keeps repeated elements and their order.
            if (name != "LXIDevice" && name != "Interface")
                texts[name].append(xml.readElementText());
        }
        // A parse error also ends the loop above, so without this check a broken document would
        // show up only as missing texts.
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(root, "LXIDevice");
        EXPECT_EQ(texts["Manufacturer"], QStringList{"Quenmark"});
        EXPECT_EQ(texts["Model"], QStringList{"Corvane Power Meter"});
        EXPECT_EQ(texts["SerialNumber"], QStringList{QString::fromStdString(kHostile)});
        EXPECT_EQ(texts["FirmwareRevision"], QStringList{"1.05"});
        // The SCPI socket comes before the home page, and an IPv6 address gets its brackets back
        // in both.
        EXPECT_EQ(texts["InstrumentAddressString"], (QStringList{c.scpi, c.home}));
    }
    // With VXI-11 on the host, its whole-bench device comes first.
    InstrumentAddress vxi11{"192.0.2.7", 5025, 8080};
    vxi11.vxi11 = true;
    const QByteArray withVxi11 = LxiIdentification({Channel(1, "QM0001", true)}, "", vxi11);
    const auto instr = withVxi11.indexOf(">TCPIP::192.0.2.7::inst0::INSTR<");
    // indexOf gives -1 for a missing address. This line catches that for the VXI-11 one; if the
    // socket's were missing, the comparison below would fail.
    EXPECT_GE(instr, 0);
    EXPECT_LT(instr, withVxi11.indexOf(">TCPIP::192.0.2.7::5025::SOCKET<"));
    // Before any unit: the one the server waits for, with *IDN?'s firmware.
    const QByteArray waiting = LxiIdentification({}, "QM0009", {"127.0.0.1", 5025, 80});
    EXPECT_TRUE(waiting.contains("<SerialNumber>QM0009</SerialNumber>"));
    EXPECT_TRUE(waiting.contains("<FirmwareRevision>0.00</FirmwareRevision>"));
}

TEST(LivePage, TextsOfAUnit)
{
    // Three significant digits, with the unit chosen after rounding: 0.9996 W is 999.6 mW, which
    // rounds to 1000 and so becomes "1.00 W". In the same way 0.00099996 gives "1.00 mW". Below
    // the smallest unit the digits run out, and 5e-16 is "0.50 fW".
    const struct {
        double watts;
        const char* text;
    } watts[] = {{0.016982436524617443, "17.0 mW"}, {1.0, "1.00 W"},   {0.9996, "1.00 W"},
                 {100.0, "100 W"},                 {3.162e-7, "316 nW"}, {0.00099996, "1.00 mW"},
                 {1e-3, "1.00 mW"},                {0.1, "100 mW"},    {5e-16, "0.50 fW"}};
    for (const auto& w : watts) EXPECT_EQ(PageWattText(w.watts), w.text) << w.watts;
    EXPECT_EQ(PageDbmText(12.34), "12.3");
    // The sign survives rounding to zero.
    EXPECT_EQ(PageDbmText(-0.04), "-0.0");

    const LiveUnitTexts present = LiveTexts(Channel(1, "QM0001", true));
    EXPECT_EQ(present.dbm, "12.3");
    EXPECT_EQ(present.watts, "17.0 mW");
    EXPECT_EQ(present.frequency, "910 MHz");
    EXPECT_EQ(present.state, "Connected");
    // The state still tells what became of the unit, while the values turn into the placeholder
    // and the number behind them is empty.
    const LiveUnitTexts gone = LiveTexts(Channel(2, "QM0002", false));
    EXPECT_EQ(gone.dbm, kNoValueText);
    EXPECT_EQ(gone.watts, kNoValueText);
    EXPECT_EQ(gone.state, "Gone");
    EXPECT_FALSE(gone.powerDbm.has_value());
}

TEST(LivePage, AUnitsTextIsEscapedInThePageAndWholeInItsEvents)
{
    // Both the serial and the title are escaped. The double quote becomes an entity too, while the
    // single quote stays.
    const QByteArray page = LivePageHtml({Channel(1, "<b>&\"'", true)}, "Meter <i>");
    EXPECT_FALSE(page.contains("<b>&"));
    EXPECT_TRUE(page.contains("&lt;b&gt;&amp;&quot;'"));
    EXPECT_TRUE(page.contains("<title>Meter &lt;i&gt;</title>"));
    // Nothing the page needs comes from elsewhere.
    EXPECT_FALSE(page.contains("src=")) << "a script or image from elsewhere";
    EXPECT_FALSE(page.contains("<link rel=\"stylesheet\""));

    const QJsonObject event =
        QJsonDocument::fromJson(LiveEventJson({Channel(1, "<b>&\"'", true)},
                                              system_clock::time_point{} + seconds(10)))
            .object();
    // A raw newline would end the event's line early. JSON writes the one in the serial as an
    // escape, so the bytes hold none.
    EXPECT_FALSE(LiveEventJson({Channel(1, "a\nb", true)}, system_clock::now()).contains('\n'))
        << "an event is one line of the stream";
    // Milliseconds since the epoch: the 10 seconds passed in become 10000.
    EXPECT_EQ(event["t"].toDouble(), 10000.0);
    const QJsonObject unit = event["units"].toArray()[0].toObject();
    EXPECT_EQ(unit["serial"].toString(), "<b>&\"'");
    EXPECT_EQ(unit["dbm"].toString(), "12.3");
    // The same power is sent twice, as the text to show and as a number.
    EXPECT_EQ(unit["p"].toDouble(), 12.3);
}

TEST(LivePage, HistoryIsThinnedAndOnTheWallClock)
{
    const steady_clock::time_point now = steady_clock::now();
    const system_clock::time_point wall = system_clock::time_point{} + seconds(1000);
    std::vector<RecentPower::Point> points;
    // Points 100 ms apart: i = 0 lies 3000 ms before now and i = 29 lies 100 ms before it. The
    // power equals i, so a value tells which point was kept.
    for (int i = 0; i < 30; ++i) points.push_back({now - milliseconds(3000 - 100 * i), 1.0 * i});
    // A gap of two seconds, then the last point at `now`.
    points.push_back({now, 99.0});
    // A point's age on the steady clock is taken off the wall time: 3000 ms before 1000000 gives
    // 997000. With 1000 ms between kept points, 31 points come down to four, the first and the
    // last among them.
    const std::vector<PlotPoint> thinned = ThinHistory(points, now, wall, 1000ms);
    ASSERT_EQ(thinned.size(), 4u);
    EXPECT_EQ(thinned[0].timeMs, 997000);
    EXPECT_EQ(thinned[0].dbm, 0.0);
    EXPECT_EQ(thinned[1].timeMs, 998000);
    EXPECT_EQ(thinned[2].timeMs, 999000);
    EXPECT_EQ(thinned[3].timeMs, 1000000);
    EXPECT_EQ(thinned[3].dbm, 99.0);
}

TEST(DnsSdNames, ALongSerialIsShortenedAtItsStart)
{
    // "Corvane Power Meter " takes 20 bytes, so these 43 make a name of exactly 63, which must
    // come out uncut. The next serial has 49 bytes: the ellipsis takes 3 of the 43, and its last
    // 40 bytes remain.
    const std::string sixtyThree(63 - 20, 'x');
    const struct {
        std::string serial;
        std::string name;
    } cases[] = {
        {"QM0001", "Corvane Power Meter QM0001"},
        {"<b>&\"'", "Corvane Power Meter <b>&\"'"},  // DNS-SD takes it as it is
        {sixtyThree, "Corvane Power Meter " + sixtyThree},
        {"/tmp/zantrel-dnssd-test-with-a-long-folder/unit-a",
         "Corvane Power Meter \u2026rel-dnssd-test-with-a-long-folder/unit-a"},
        // The cut falls inside "é" (two bytes): the whole character goes.
        {std::string(30, 'a') + "\u00e9" + std::string(39, 'z'),
         "Corvane Power Meter \u2026" + std::string(39, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const std::string name = DnsSdAdvertiser::UnitServiceName(c.serial);
        EXPECT_EQ(name, c.name);
        // Counted in bytes, not characters. The case with the split "é" ends at 62, one short,
        // because half a character is not kept.
        EXPECT_LE(name.size(), DnsSdAdvertiser::kLongestName);
    }
    const std::string longValue(300, 'v');
    // The value is cut at its start, as the name is, and the key stays whole. The entry fills the
    // limit exactly, and "-end" shows that the tail was kept.
    const std::string entry = DnsSdAdvertiser::TxtEntry("SerialNumber", longValue + "-end");
    EXPECT_EQ(entry.size(), DnsSdAdvertiser::kLongestTxtEntry);
    EXPECT_EQ(entry.rfind("SerialNumber=v", 0), 0u);
    EXPECT_EQ(entry.substr(entry.size() - 4), "-end");
    EXPECT_EQ(DnsSdAdvertiser::TxtEntry("SerialNumber", "QM0001"), "SerialNumber=QM0001");
}
