// Makes the programs this process serves known to clients that ask the portmapper (port 111).
// Where an rpcbind (or portmapper) answers on this host, they are registered with it and
// unregistered at the end. Where none does, this answers GETPORT for them itself on TCP and UDP
// port 111 of the address, UDP broadcasts to that address's network included (a discovery
// broadcast goes to the interface's broadcast address, which a socket bound to the unicast
// address does not hear; replies leave from the unicast address's port 111). Port 111 needs
// root or CAP_NET_BIND_SERVICE.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "service/PortmapperAnswer.h"

class QUdpSocket;
class RpcTcpServer;

class PortmapperServer : public QObject {
    Q_OBJECT
public:
    struct Program {
        quint32 program, version, protocol /*IPPROTO_TCP*/;
        quint16 port;
    };
    explicit PortmapperServer(QObject* parent = nullptr);
    ~PortmapperServer() override;  // unregisters what it registered

    // Returns false with ErrorText() when neither registering nor answering works.
    bool Start(const QHostAddress& address, const std::vector<Program>& programs);
    bool RegisteredWithRpcbind() const { return m_bRegistered; }
    QString ErrorText() const { return m_errorText; }

signals:
    // Something the operator should know, as one line (a broadcast address it cannot hear).
    void notice(const QString& text);

private:
    bool Register();
    void Unregister();
    bool AnswerOurselves(const QHostAddress& address);
    void ReadDatagrams(QUdpSocket* socket, const std::vector<QHostAddress>& broadcasts);

    std::vector<PortmapperMapping> m_table;
    bool m_bRegistered = false;
    QString m_errorText;
    std::unique_ptr<RpcTcpServer> m_tcp;
    std::unique_ptr<QUdpSocket> m_udp;                       // the address's own port 111
    std::vector<std::unique_ptr<QUdpSocket>> m_broadcasts;   // its broadcast addresses' port 111
};
