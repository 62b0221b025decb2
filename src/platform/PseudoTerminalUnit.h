// One simulated unit played on a pseudo-terminal: the unit engine sits on the master side,
// and the slave side is a serial port as far as anyone opening it can tell. The unit player
// and the serial tests use it. The port may be opened and closed any number of times; while
// nobody has it open the unit's output is dropped, as a cable with no PC at its end drops it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/SimulatedUnit.h"

namespace zantrel {

class PseudoTerminalUnit {
public:
    // Null with a reason when no pseudo-terminal can be had.
    static std::unique_ptr<PseudoTerminalUnit> Create(SimulatedUnitConfig config,
                                                      std::string& error);
    ~PseudoTerminalUnit();
    PseudoTerminalUnit(const PseudoTerminalUnit&) = delete;
    PseudoTerminalUnit& operator=(const PseudoTerminalUnit&) = delete;

    const std::string& PortPath() const { return m_portPath; }
    SimulatedUnit& Unit() { return m_unit; }
    // Stops the unit and closes the master side: whoever has the port open sees it hang up.
    void Stop();

private:
    PseudoTerminalUnit(int master, std::string portPath, SimulatedUnitConfig config);
    void ReadLoop();
    void SendToPort(const std::uint8_t* data, std::size_t count);

    int m_master;
    std::string m_portPath;
    SimulatedUnit m_unit;
    std::atomic<bool> m_bStop{false};
    std::thread m_reader;
};

}  // namespace zantrel
