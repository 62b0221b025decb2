// Serial ports as a device source: the USB serial converters that libserialport finds, with
// their USB product text, serial number and maker, then the ports named in ZANTREL_PORTS
// (paths separated by ':'), listed as "Corvane Power Meter" under their path and without
// identity memory. Ports are opened with termios, never through libserialport, which cannot
// open pseudo-terminals.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/DeviceBackend.h"
#include "platform/DeviceNodeWatch.h"

namespace zantrel {

class SerialBackend : public DeviceBackend {
public:
    // The USB serial ports are listed anew at least this often, should a notice of a device
    // node go missing.
    static constexpr std::chrono::seconds kFullUsbListingEvery{30};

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
    // The USB serial ports as the system lists them, listed anew only when a device node came
    // or went since the last listing: a listing walks every terminal of the system, which
    // would cost an idle program more than all else it does.
    std::vector<Port> UsbPorts();
    static std::optional<NodeId> NodeOf(const std::string& path);

    std::shared_ptr<PortState> m_state = std::make_shared<PortState>();
    std::mutex m_usbLock;
    DeviceNodeWatch m_nodes{"/dev", kFullUsbListingEvery};
    std::vector<Port> m_usbPorts;  // the last listing
};

inline constexpr char kPortsVariable[] = "ZANTREL_PORTS";
inline constexpr char kNamedPortDescription[] = "Corvane Power Meter";

}  // namespace zantrel
