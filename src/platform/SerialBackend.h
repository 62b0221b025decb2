// Serial ports as a device source: the USB serial converters that libserialport finds, with
// their USB product text, serial number and maker, then the ports named in ZANTREL_PORTS
// (paths separated by ':'), listed as "Corvane Power Meter" under their path and without
// identity memory. Ports are opened with termios, never through libserialport, which cannot
// open pseudo-terminals.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/DeviceBackend.h"

namespace zantrel {

class SerialBackend : public DeviceBackend {
public:
    std::vector<DeviceInfo> List() override;
    OpenedChannel Open(const std::string& serialNumber, ReceiveQueue& queue) override;

private:
    struct Port {
        std::string path;
        DeviceInfo info;
        std::optional<DeviceIdentity> identity;
    };
    // The device node a path names. A port that hung up stays hidden while its path still
    // names the same node; once the path has vanished or names another node, it is a new
    // device and is listed again.
    using NodeId = std::tuple<unsigned long, unsigned long, unsigned long>;

    // Shared with the open channels, which may outlive the backend.
    struct PortState {
        std::mutex mutex;
        std::set<std::string> openPaths;
        std::map<std::string, NodeId> gonePorts;
    };

    std::vector<Port> Scan();
    static std::optional<NodeId> NodeOf(const std::string& path);

    std::shared_ptr<PortState> m_state = std::make_shared<PortState>();
};

inline constexpr char kPortsVariable[] = "ZANTREL_PORTS";
inline constexpr char kNamedPortDescription[] = "Corvane Power Meter";

}  // namespace zantrel
