// The meter as a VXI-11 instrument on the LAN: the core channel (links, messages, status,
// locks) and the abort channel, each an ONC RPC server on TCP, made known through the
// portmapper so that a client finds the core channel with nothing but the host's address
// (`lxi scpi -a HOST`, PyVISA's TCPIP::HOST::INSTR, the discovery broadcast of
// `lxi discover`). Each call is decoded and its reply encoded by the protocol's own XDR
// routines (generated from its interface definition); what a link does is Vxi11Instrument's.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class ScpiInstrument;
struct RpcCall;

class Vxi11Server : public QObject {
    Q_OBJECT
public:
    explicit Vxi11Server(ScpiInstrument& instrument, QObject* parent = nullptr);
    ~Vxi11Server() override;

    // Listens on `address`: the core channel on `corePort` (0: any free port), the abort
    // channel on any free port. false with the reason in `error`.
    bool Listen(const QHostAddress& address, quint16 corePort, QString& error);
    // Makes the core channel known on port 111 of the address: registered with the host's
    // rpcbind when one runs, else answered there by this process. false with the reason in
    // `error` (clients must then be given the core channel's port).
    bool StartPortmapper(QString& error);
    bool RegisteredWithRpcbind() const;

    QHostAddress Address() const;
    quint16 CorePort() const;
    quint16 AbortPort() const;
    std::size_t LinkCount() const;

    // One call of the core or the abort channel as a connection hands it over; `reply` gets
    // the reply's body, now or later. The channels' servers call these, and so can a test.
    void HandleCoreCall(quint64 connection, const RpcCall& call,
                        std::function<void(std::string)> reply);
    void HandleAbortCall(const RpcCall& call, std::function<void(std::string)> reply);
    // A core channel's connection has gone: its links end.
    void ConnectionClosed(quint64 connection);

signals:
    // Something the operator should know, as one line (a link refused or replaced).
    void notice(const QString& text);

private:
    class Channels;
    std::unique_ptr<Channels> m_channels;
};
