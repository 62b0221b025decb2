#include "platform/SerialBackend.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/SerialChannel.h"

namespace zantrel {

namespace {

std::string TextOrEmpty(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

std::vector<std::string> NamedPorts()
{
    std::vector<std::string> paths;
    const char* setting = std::getenv(kPortsVariable);
    if (setting == nullptr) {
        return paths;
    }
    std::istringstream parts{std::string(setting)};
    for (std::string path; std::getline(parts, path, ':');) {
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    return paths;
}

// Whether a port answers an open without hanging up at once: a unit plugged in again on the
// node of one that went away (a USB unit plugged out and in, a pseudo-terminal made anew).
bool PortAnswers(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    pollfd check{fd, POLLOUT, 0};
    const bool hungUp =
        ::poll(&check, 1, 0) < 0 || (check.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    ::close(fd);
    return !hungUp;
}

}  // namespace

std::optional<SerialBackend::NodeId> SerialBackend::NodeOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return NodeId{status.st_dev, status.st_ino, status.st_rdev};
}

std::vector<SerialBackend::Port> SerialBackend::UsbPorts()
{
    std::lock_guard lock(m_usbLock);
    if (!m_nodes.TakeChanged()) {
        return m_usbPorts;
    }
    std::vector<Port> ports;
    sp_port** list = nullptr;
    if (sp_list_ports(&list) == SP_OK && list != nullptr) {
        for (sp_port** port = list; *port != nullptr; ++port) {
            if (sp_get_port_transport(*port) != SP_TRANSPORT_USB) {
                continue;  // built-in and Bluetooth ports cannot be a unit
            }
            Port found;
            found.path = TextOrEmpty(sp_get_port_name(*port));
            DeviceIdentity identity;
            identity.manufacturer = TextOrEmpty(sp_get_port_usb_manufacturer(*port));
            identity.description = TextOrEmpty(sp_get_port_usb_product(*port));
            identity.serialNumber = TextOrEmpty(sp_get_port_usb_serial(*port));
            // A converter without a serial number can still be chosen, by its path.
            if (identity.serialNumber.empty()) {
                identity.serialNumber = found.path;
            }
            found.info = {identity.serialNumber, identity.description};
            found.identity = identity;
            ports.push_back(std::move(found));
        }
    }
    sp_free_port_list(list);
    m_usbPorts = ports;
    return ports;
}

std::vector<SerialBackend::Port> SerialBackend::Scan()
{
    std::vector<Port> ports = UsbPorts();

    for (const std::string& path : NamedPorts()) {
        const bool known = std::any_of(ports.begin(), ports.end(),
                                       [&path](const Port& port) { return port.path == path; });
        if (!known && NodeOf(path)) {
            ports.push_back({path, {path, kNamedPortDescription}, std::nullopt});
        }
    }

    std::lock_guard lock(m_state->mutex);
    // A port that went away stays out of the list while its path names the dead device. It
    // comes back when the path names another device, or the same node answers again (the
    // unit was plugged in again there while nobody looked).
    std::erase_if(m_state->gonePorts, [this](const auto& gone) {
        return NodeOf(gone.first) != std::optional<NodeId>(gone.second) ||
               (m_state->openPaths.count(gone.first) == 0 && PortAnswers(gone.first));
    });
    std::erase_if(ports,
                  [this](const Port& port) { return m_state->gonePorts.count(port.path) != 0; });
    return ports;
}

std::vector<DeviceInfo> SerialBackend::List()
{
    std::vector<DeviceInfo> devices;
    for (Port& port : Scan()) {
        devices.push_back(std::move(port.info));
    }
    return devices;
}

OpenedChannel SerialBackend::Open(const std::string& serialNumber, ReceiveQueue& queue)
{
    std::vector<Port> ports = Scan();
    const auto match = std::find_if(ports.begin(), ports.end(), [&](const Port& port) {
        return port.info.serialNumber == serialNumber;
    });
    if (match == ports.end()) {
        return {};
    }
    const std::string path = match->path;
    const std::optional<NodeId> node = NodeOf(path);
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->openPaths.insert(path).second) {
            return {nullptr, true};  // already ours
        }
    }
    std::shared_ptr<PortState> state = m_state;
    auto onGone = [state, path, node] {
        std::lock_guard lock(state->mutex);
        if (node) {
            state->gonePorts[path] = *node;
        }
    };
    auto onClosed = [state, path] {
        std::lock_guard lock(state->mutex);
        state->openPaths.erase(path);
    };
    bool inUse = false;
    auto channel = SerialChannel::Open(path, match->identity, queue, onGone, onClosed, inUse);
    if (channel == nullptr) {
        onClosed();
    }
    return {std::move(channel), inUse};
}

}  // namespace zantrel
