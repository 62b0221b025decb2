// The units on the LAN by DNS-SD (multicast DNS), through the Avahi daemon, as LAN instruments
// make themselves found:
// - each unit of the bench, once it has told who it is, as a `_scpi-raw._tcp` service on the
//   SCPI port, named "Corvane Power Meter <serial>", with the TXT records txtvers=1,
//   Manufacturer, Model, SerialNumber and FirmwareVersion (as *IDN? gives it); withdrawn when
//   the unit leaves;
// - with the HTTP front end, one `_http._tcp` (path=/) and one `_lxi._tcp` service on its port,
//   named "Zantrel on <host name>".
// Everything is withdrawn when the advertiser ends. A name another host already has is given
// up for the alternative Avahi offers ("... #2"). Names and TXT values carry a unit's serial
// number as it is (DNS-SD takes any character); only a name over 63 bytes is shortened, at
// the start of the serial number.
//
// The client follows the daemon: without one (or without the system bus), the advertiser
// says so once through notice() and publishes as soon as a daemon appears; the servers serve
// as before either way. It runs on the event loop of the servers' thread and never waits there.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/AvahiQtPoll.h"
#include "session/MeterBench.h"

struct AvahiClient;
struct AvahiEntryGroup;

class DnsSdAdvertiser : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLongestName = 63;      // a DNS label
    static constexpr std::size_t kLongestTxtEntry = 255;  // one TXT string

    // Where the servers listen; an HTTP port of 0: no HTTP front end. A service is published
    // on the network interface of its server's address (every interface for an address that
    // stands for all).
    struct Servers {
        QHostAddress scpiAddress;
        quint16 scpiPort = 0;
        QHostAddress httpAddress;
        quint16 httpPort = 0;
    };

    DnsSdAdvertiser(const MeterBench& bench, const Servers& servers, QObject* parent = nullptr);
    // Withdraws every service.
    ~DnsSdAdvertiser() override;
    DnsSdAdvertiser(const DnsSdAdvertiser&) = delete;
    DnsSdAdvertiser& operator=(const DnsSdAdvertiser&) = delete;

    // Connects to the daemon (or waits for it) and publishes what there is.
    void Start();

    // "Corvane Power Meter <serial>", shortened to kLongestName bytes at the start of the
    // serial number ("Corvane Power Meter …/unit-a"), never inside a UTF-8 character.
    static std::string UnitServiceName(const std::string& serial);
    // "key=value", the value shortened at its start to fit kLongestTxtEntry bytes.
    static std::string TxtEntry(const std::string& key, const std::string& value);

signals:
    // Something the operator should know, as one line.
    void notice(const QString& text);

private:
    // One service, as it should be published.
    struct Service {
        std::string name;
        std::string type;
        quint16 port = 0;
        int interfaceIndex = -1;  // AVAHI_IF_UNSPEC
        std::vector<std::string> txt;
        bool operator==(const Service&) const = default;
    };
    // One service as it is published: its own entry group, so it can go alone.
    struct Publication {
        Service service;
        std::string name;  // the name in use: the service's, or Avahi's alternative to it
        AvahiEntryGroup* group = nullptr;
    };

    static void OnClientState(AvahiClient* client, int state, void* userdata);
    static void OnGroupState(AvahiEntryGroup* group, int state, void* userdata);
    void Connect();
    void Disconnect();
    void Watch(MeterSession* session);
    // Publishes, changes and withdraws services until the published ones are the wanted ones.
    void Update();
    std::map<std::string, Service> Wanted() const;
    bool Publish(Publication& publication);
    void TakeAlternativeName(Publication& publication);
    void Withdraw(Publication& publication);
    void WithdrawAll();
    void Tell(const QString& text);

    const MeterBench& m_bench;
    const Servers m_servers;
    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    bool m_bRunning = false;
    std::map<std::string, Publication> m_published;  // by key: "unit 3", "http", "lxi"
    QTimer m_retry;         // a new client after a failed one
    QString m_lastNotice;   // told once until something else is told
};
