/*
 * Keeps the services published through Avahi in step with the bench. Start watches the sessions
 * and makes a client; once that client runs, its callback and each later session change lead to
 * Update, which compares what Wanted builds with m_published and withdraws or publishes the
 * differences. Each service has its own entry group, and the static callbacks find their way back
 * to the object through userdata. The groups belong to the client, so m_published must be emptied
 * whenever the client is freed.
 */
#include "service/DnsSdAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <QNetworkInterface>

#include "service/InstrumentIdentity.h"

namespace {

constexpr char kUnitServiceType[] = "_scpi-raw._tcp";
constexpr char kHttpServiceType[] = "_http._tcp";
constexpr char kLxiServiceType[] = "_lxi._tcp";
// One character, but three bytes in UTF-8, and the limits here count bytes.
constexpr char kEllipsis[] = "\u2026";
// After a client that could not be made at all (no system bus), the next try.
constexpr std::chrono::seconds kRetryInterval{10};

// Whether `byte` continues a UTF-8 character rather than starting one.
bool IsContinuation(char byte)
{
    // The top two bits of a continuation byte are 10: of the bytes C3 A9 (é), A9 gives 0x80 and
    // counts, while C3 gives 0xC0 and does not.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The last bytes of `text` that fit `room`, starting at a character.
std::string TailThatFits(const std::string& text, std::size_t room)
{
    // `room` must not exceed the text's size, or the subtraction wraps; both callers come here
    // only when the whole is too long. Moving on to the start of a character can leave the result
    // up to three bytes shorter than `room`.
    std::size_t start = text.size() - room;
    while (start < text.size() && IsContinuation(text[start])) ++start;
    return text.substr(start);
}

// The index of the network interface that holds `address`, or AVAHI_IF_UNSPEC for an address
// that stands for all of them (or that no interface holds).
int InterfaceOf(const QHostAddress& address)
{
    if (address.isNull() || address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6)
        return AVAHI_IF_UNSPEC;
    // The tolerant comparison lets an IPv4 address match its IPv6-mapped form.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().isEqual(address, QHostAddress::TolerantConversion))
                return interface.index();
    return AVAHI_IF_UNSPEC;
}

}  // namespace

std::string DnsSdAdvertiser::UnitServiceName(const std::string& serial)
{
    const std::string prefix = std::string(kInstrumentModel) + ' ';
    // With the 20 bytes of "Corvane Power Meter " in front, a serial number of up to 43 bytes goes
    // in whole; a longer one keeps at most its last 40, after the ellipsis.
    if (prefix.size() + serial.size() <= kLongestName) return prefix + serial;
    const std::string marked = prefix + kEllipsis;
    return marked + TailThatFits(serial, kLongestName - marked.size());
}

std::string DnsSdAdvertiser::TxtEntry(const std::string& key, const std::string& value)
{
    // The key is kept whole and the cut is not marked: "SerialNumber=" takes 13 bytes, which
    // leaves 242 for the value.
    const std::string head = key + '=';
    if (head.size() + value.size() <= kLongestTxtEntry) return head + value;
    return head + TailThatFits(value, kLongestTxtEntry - head.size());
}

DnsSdAdvertiser::DnsSdAdvertiser(const MeterBench& bench, const Servers& servers, QObject* parent)
    : QObject(parent), m_bench(bench), m_servers(servers)
{
    // Single-shot, because Connect starts it again after each try that gives no client.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &DnsSdAdvertiser::Connect);
}

DnsSdAdvertiser::~DnsSdAdvertiser()
{
    // Done here, while m_poll still exists: freeing the client gives its watches and timeouts back
    // through that poll.
    Disconnect();
}

void DnsSdAdvertiser::Start()
{
    for (MeterSession* session : m_bench.Sessions()) Watch(session);
    // The explicit Update covers a state the session reached before it was watched, which would
    // otherwise wait for its next change.
    connect(&m_bench, &MeterBench::sessionAdded, this, [this](MeterSession* session) {
        Watch(session);
        Update();
    });
    Connect();
}

void DnsSdAdvertiser::Watch(MeterSession* session)
{
    // Many changes touch nothing that is published; Update compares whole services and then leaves
    // Avahi alone.
    connect(session, &MeterSession::stateChanged, this, &DnsSdAdvertiser::Update);
}

void DnsSdAdvertiser::Connect()
{
    // Connect also serves the retries and the restart after a failure, so an old client may still
    // be there. This also leaves m_client null, which OnClientState relies on.
    Disconnect();
    int error = 0;
    // Without a daemon the client waits for one (it is told through OnClientState).
    m_client = avahi_client_new(
        m_poll.Api(), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* client, AvahiClientState state, void* userdata) {
            OnClientState(client, state, userdata);
        },
        this, &error);
    if (m_client == nullptr) {
        Tell(QStringLiteral("DNS-SD is not available (%1): the units are not published; trying "
                            "again every %2 s")
                 .arg(QString::fromUtf8(avahi_strerror(error)))
                 .arg(kRetryInterval.count()));
        m_retry.start();
    }
}

void DnsSdAdvertiser::Disconnect()
{
    // Freeing the client frees its entry groups, which withdraws their services.
    for (auto& [key, publication] : m_published) publication.group = nullptr;
    m_published.clear();
    // Update uses the client, so it has to return early until a new one reports that it runs.
    m_bRunning = false;
    if (m_client != nullptr) {
        avahi_client_free(m_client);
        m_client = nullptr;
    }
}

void DnsSdAdvertiser::OnClientState(AvahiClient* client, int state, void* userdata)
{
    auto* self = static_cast<DnsSdAdvertiser*>(userdata);
    // The first call comes from within avahi_client_new, before it has returned the client.
    if (self->m_client == nullptr) self->m_client = client;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->m_bRunning = true;
            self->Tell(QStringLiteral("publishing the units by DNS-SD as %1")
                           .arg(QString::fromUtf8(avahi_client_get_host_name_fqdn(client))));
            // This can still be inside avahi_client_new; Update makes its groups on m_client,
            // which is why the pointer is stored above.
            self->Update();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The host's own name is being (re)established: the services follow it once it is.
            self->m_bRunning = false;
            // The client stays. Since m_published is emptied, the next running state publishes the
            // services anew, starting from their own names rather than earlier alternatives.
            self->WithdrawAll();
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->m_bRunning = false;
            self->Tell(QStringLiteral("no Avahi daemon is running: the units are not published "
                                      "by DNS-SD until one starts"));
            break;
        // A daemon that quits while the client is connected is reported here as well. Such a
        // client cannot be used again, so Connect replaces it.
        case AVAHI_CLIENT_FAILURE:
        default:
            self->m_bRunning = false;
            self->Tell(QStringLiteral("DNS-SD failed (%1): the units are not published; trying "
                                      "again")
                           .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
            // The client is not freed from within its own callback.
            QMetaObject::invokeMethod(self, &DnsSdAdvertiser::Connect, Qt::QueuedConnection);
            break;
    }
}

void DnsSdAdvertiser::OnGroupState(AvahiEntryGroup* group, int state, void* userdata)
{
    auto* self = static_cast<DnsSdAdvertiser*>(userdata);
    for (auto& [key, publication] : self->m_published) {
        // A call made while avahi_entry_group_new is still running finds no stored pointer to
        // match and is ignored.
        if (publication.group != group) continue;
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Another host has the name: take the alternative Avahi offers.
            self->TakeAlternativeName(publication);
            // The reset empties the group but keeps it, so Publish can fill it again under the new
            // name.
            avahi_entry_group_reset(group);
            self->Publish(publication);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->Tell(QStringLiteral("DNS-SD could not publish \"%1\": %2")
                           .arg(QString::fromStdString(publication.name),
                                QString::fromUtf8(avahi_strerror(
                                    avahi_client_errno(avahi_entry_group_get_client(group))))));
        }
        return;
    }
}

std::map<std::string, DnsSdAdvertiser::Service> DnsSdAdvertiser::Wanted() const
{
    std::map<std::string, Service> wanted;
    const auto identity = [](const UnitState& unit) {
        return std::vector<std::string>{
            "txtvers=1",
            TxtEntry("Manufacturer", kInstrumentMaker),
            TxtEntry("Model", kInstrumentModel),
            TxtEntry("SerialNumber", unit.serial),
            TxtEntry("FirmwareVersion", InstrumentFirmware(unit)),
        };
    };
    const std::vector<MeterSession*> sessions = m_bench.Sessions();
    const int scpiInterface = InterfaceOf(m_servers.scpiAddress);
    for (const MeterSession* session : sessions) {
        // One copy serves both the check and the entry, so they work from the same values.
        const UnitState unit = session->State();
        // Published once the unit has told who it is, until it leaves.
        if (!unit.loaded || unit.link == UnitLink::Gone) continue;
        // The key names the channel, not the serial number: a unit whose serial number changes
        // keeps its key but differs in its service, and Update replaces it.
        wanted["unit " + std::to_string(session->Channel())] =
            Service{UnitServiceName(unit.serial), kUnitServiceType, m_servers.scpiPort,
                    scpiInterface, identity(unit)};
    }
    if (m_servers.httpPort != 0) {
        // Needs a client, which Update ensures by calling Wanted only while one is running.
        const char* host = avahi_client_get_host_name(m_client);
        const std::string name = std::string("Zantrel on ") + (host != nullptr ? host : "");
        const int httpInterface = InterfaceOf(m_servers.httpAddress);
        wanted["http"] = Service{name, kHttpServiceType, m_servers.httpPort, httpInterface,
                                 {"path=/"}};
        // The identification the LXI service leads to is the first channel's.
        UnitState first;
        if (!sessions.empty()) first = sessions.front()->State();
        // With no session, or a first one that has no serial number yet, the bench's named serial
        // number stands in.
        if (first.serial.empty()) first.serial = m_bench.NamedSerial();
        // Name and port are those of the HTTP service; the type keeps the two apart.
        wanted["lxi"] = Service{name, kLxiServiceType, m_servers.httpPort, httpInterface,
                                identity(first)};
    }
    return wanted;
}

void DnsSdAdvertiser::Update()
{
    if (!m_bRunning) return;
    const std::map<std::string, Service> wanted = Wanted();
    for (auto it = m_published.begin(); it != m_published.end();) {
        const auto found = wanted.find(it->first);
        // The comparison is with the service as it was wanted, not the name in use, so one
        // published under an alternative name stays. A changed one is withdrawn here and made
        // again by the loop below.
        if (found == wanted.end() || !(found->second == it->second.service)) {
            Withdraw(it->second);
            it = m_published.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [key, service] : wanted) {
        if (m_published.count(key) != 0) continue;
        // The reference stays valid while further entries are added, as a map does not move its
        // elements.
        Publication& publication = m_published[key];
        publication.service = service;
        publication.name = service.name;
        publication.group = avahi_entry_group_new(
            m_client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
                OnGroupState(group, state, userdata);
            },
            this);
        // A failed entry stays in m_published, so it is not tried again at each state change, only
        // once its service differs or all have been withdrawn.
        if (publication.group == nullptr || !Publish(publication))
            Tell(QStringLiteral("DNS-SD could not publish \"%1\": %2")
                     .arg(QString::fromStdString(service.name),
                          QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client)))));
    }
}

bool DnsSdAdvertiser::Publish(Publication& publication)
{
    const Service& service = publication.service;
    AvahiStringList* txt = nullptr;
    // avahi_string_list_add puts each entry at the front, so going backwards keeps the order and
    // txtvers=1 comes first.
    for (auto entry = service.txt.rbegin(); entry != service.txt.rend(); ++entry)
        txt = avahi_string_list_add(txt, entry->c_str());
    // A name this daemon already publishes for another program is refused at once; one on
    // another host comes back as the group's collision.
    constexpr int kMostAlternatives = 20;
    int added = AVAHI_OK;
    for (int attempt = 0; attempt < kMostAlternatives; ++attempt) {
        added = avahi_entry_group_add_service_strlst(
            publication.group, service.interfaceIndex, AVAHI_PROTO_UNSPEC,
            static_cast<AvahiPublishFlags>(0), publication.name.c_str(), service.type.c_str(),
            nullptr, nullptr, service.port, txt);
        // Success and other errors end the loop; only a taken name is worth another try. After 20
        // collisions `added` still holds the error and the result is false.
        if (added != AVAHI_ERR_COLLISION) break;
        TakeAlternativeName(publication);
    }
    // Avahi does not take over the list, so it is freed here whatever the outcome.
    avahi_string_list_free(txt);
    // Nothing is announced before the commit. True means only that the daemon accepted it: a clash
    // with another host arrives later, in OnGroupState.
    return added == AVAHI_OK && avahi_entry_group_commit(publication.group) == AVAHI_OK;
}

void DnsSdAdvertiser::TakeAlternativeName(Publication& publication)
{
    // Each call counts on from the name in use: "x" gives "x #2", then "x #3". The string is the
    // caller's to release with avahi_free, once it has been copied.
    char* alternative = avahi_alternative_service_name(publication.name.c_str());
    Tell(QStringLiteral("the DNS-SD name \"%1\" is taken; publishing \"%2\"")
             .arg(QString::fromStdString(publication.name), QString::fromUtf8(alternative)));
    publication.name = alternative;
    avahi_free(alternative);
}

void DnsSdAdvertiser::Withdraw(Publication& publication)
{
    // The group is null when it could not be made. Freeing it takes its service off the network.
    if (publication.group != nullptr) avahi_entry_group_free(publication.group);
    publication.group = nullptr;
}

void DnsSdAdvertiser::WithdrawAll()
{
    for (auto& [key, publication] : m_published) Withdraw(publication);
    m_published.clear();
}

void DnsSdAdvertiser::Tell(const QString& text)
{
    // Only the last text is compared: a retry that fails the same way stays silent, but A, B, A is
    // told three times.
    if (text == m_lastNotice) return;
    m_lastNotice = text;
    emit notice(text);
}
