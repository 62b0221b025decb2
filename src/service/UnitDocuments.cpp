/*
 * Builds the two descriptions of the bench that go out over HTTP: a compact JSON array of its
 * units and an XML identification of one unit. Both are made afresh from the arguments on each
 * call, and nothing is kept in between. Text is handed to Qt's JSON and XML writers as plain
 * strings, so escaping is left to them. The XML one composes its addresses from the host in the
 * form HostInUrl gives.
 */
#include "service/UnitDocuments.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include "measurement/CsvLogFormat.h"
#include "service/InstrumentIdentity.h"

namespace {

// XML readers compare a namespace name character by character and need not fetch it, so a changed
// letter or slash here makes the elements unknown to a client.
constexpr char kLxiNamespace[] = "http://www.lxistandard.org/InstrumentIdentification/1.0";
constexpr char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

QByteArray UnitsJson(const std::vector<ChannelStatus>& channels)
{
    QJsonArray units;
    for (const ChannelStatus& channel : channels) {
        // QJsonObject keeps its keys sorted, so the order in the output does not follow the order
        // of these lines.
        QJsonObject unit{
            {QStringLiteral("channel"), channel.channel},
            {QStringLiteral("serial"), Text(channel.unit.serial)},
            {QStringLiteral("model"), QString::fromLatin1(kInstrumentModel)},
            {QStringLiteral("firmware"), Text(InstrumentFirmware(channel.unit))},
            {QStringLiteral("connected"), channel.connected},
        };
        if (channel.unit.loaded)
            unit.insert(QStringLiteral("frequency_hz"),
                        UnitFrequencyHertz(channel.unit));
        // Without a present reading the five keys are left out rather than set to null, so a
        // script has to test for the key.
        if (const std::optional<MeterReading>& reading = channel.present) {
            unit.insert(QStringLiteral("power_dbm"), reading->powerDbm);
            unit.insert(QStringLiteral("power_w"), reading->powerWatt);
            unit.insert(QStringLiteral("temperature_c"), reading->temperatureC);
            unit.insert(QStringLiteral("battery"), reading->battery);
            unit.insert(QStringLiteral("time_utc"), Text(IsoUtcMilliseconds(reading->time)));
        }
        units.append(unit);
    }
    // An empty bench gives an empty array, not an empty body.
    return QJsonDocument(units).toJson(QJsonDocument::Compact);
}

// A host name does not parse as an address, so its protocol is not IPv6 and it comes back
// unchanged, as an IPv4 address does.
QString HostInUrl(const QString& host)
{
    const QHostAddress address(host);
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + host +
                                                                     QLatin1Char(']')
                                                               : host;
}

QByteArray LxiIdentification(const std::vector<ChannelStatus>& channels,
                             const std::string& namedSerial, const InstrumentAddress& address)
{
    // Only the front channel is described; with no channel the serial falls back to `namedSerial`
    // and the firmware to 0.00.
    const ChannelStatus* first = channels.empty() ? nullptr : &channels.front();
    const QString serial = Text(first != nullptr ? first->unit.serial : namedSerial);
    const QString firmware =
        first != nullptr ? Text(InstrumentFirmware(first->unit)) : QStringLiteral("0.00");
    const QString host = HostInUrl(address.host);
    const QString home = QStringLiteral("http://%1:%2/").arg(host).arg(address.httpPort);
    // Asked of the host as given, not of the bracketed form. A host name ends up as IPv4 here.
    const bool ipv6 = QHostAddress(address.host).protocol() == QAbstractSocket::IPv6Protocol;

    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Declared before any element is open, both namespaces land on the root, and the children can
    // use them without declaring them again.
    xml.writeDefaultNamespace(QString::fromLatin1(kLxiNamespace));
    xml.writeNamespace(QString::fromLatin1(kSchemaInstanceNamespace), QStringLiteral("xsi"));
    xml.writeStartElement(QString::fromLatin1(kLxiNamespace), QStringLiteral("LXIDevice"));
    const auto element = [&](const char* name, const QString& text) {
        xml.writeTextElement(QString::fromLatin1(kLxiNamespace), QString::fromLatin1(name), text);
    };
    element("Manufacturer", QString::fromLatin1(kInstrumentMaker));
    element("Model", QString::fromLatin1(kInstrumentModel));
    element("SerialNumber", serial);
    element("FirmwareRevision", firmware);
    element("HomepageURL", home);
    element("IdentificationURL", home + QStringLiteral("lxi/identification"));
    xml.writeStartElement(QString::fromLatin1(kLxiNamespace), QStringLiteral("Interface"));
    // Written with its namespace, this becomes xsi:type, which tells a schema reader which kind of
    // Interface follows.
    xml.writeAttribute(QString::fromLatin1(kSchemaInstanceNamespace), QStringLiteral("type"),
                       QStringLiteral("NetworkInformation"));
    xml.writeAttribute(QStringLiteral("InterfaceType"), QStringLiteral("LXI"));
    xml.writeAttribute(QStringLiteral("IPType"), ipv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4"));
    if (address.vxi11)
        element("InstrumentAddressString", QStringLiteral("TCPIP::%1::inst0::INSTR").arg(host));
    // With port 5025 the string ends in ::5025::SOCKET.
    element("InstrumentAddressString",
            QStringLiteral("TCPIP::%1::%2::SOCKET").arg(host).arg(address.scpiPort));
    element("InstrumentAddressString", home);
    // The host stands here without brackets, unlike in the addresses above.
    element("Hostname", address.host);
    xml.writeEndElement();  // Interface
    xml.writeEndElement();  // LXIDevice
    xml.writeEndDocument();
    return document;
}
