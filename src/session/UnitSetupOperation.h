// Writing a composed parameter block into the unit: write it, wait for the acknowledgement,
// read it back and compare the frequency, write it once more and wait again. The waits poll
// on a timer, so the thread that runs the operation goes on serving its events (frames,
// other front ends, the window's painting) until the operation reports how it ended.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

#include "link/UnitParameterBlock.h"

class CDriskUSB;

class UnitSetupOperation : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The unit stores the block in its EEPROM before it answers; a sound unit takes well
    // under a second, so a unit that has not answered in ten has not taken the block.
    static constexpr std::chrono::seconds kAcknowledgementWait{10};
    static constexpr std::chrono::milliseconds kPollInterval{20};

    // `clock` measures the waits; empty: the monotonic clock.
    UnitSetupOperation(CDriskUSB& unit, const UnitParameterBlock& composed, Clock clock,
                       QObject* parent = nullptr);

    // Sends the first write and starts waiting. finished() follows later, exactly once.
    void Start();
    // The block the unit holds after a successful setup: the one it gave back.
    const UnitParameterBlock& Stored() const { return m_stored; }

signals:
    void finished(bool succeeded);

private:
    enum class Stage { FirstWrite, SecondWrite };

    void Write(const UnitParameterBlock& block);
    void Poll();
    void Finish(bool succeeded);

    CDriskUSB& m_unit;
    UnitParameterBlock m_composed;
    UnitParameterBlock m_stored{};
    Clock m_clock;
    Stage m_stage = Stage::FirstWrite;
    std::chrono::steady_clock::time_point m_waitStart{};
    QTimer m_pollTimer;
};
