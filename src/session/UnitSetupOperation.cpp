/*
 * Carries a setup through its two writes as a small state machine driven by a timer. Start sends
 * the composed block; Poll watches the acknowledgement flag, reads the block back after the first
 * write and sends that copy, and the second acknowledgement leads to Finish.
 */
#include "session/UnitSetupOperation.h"

#include "link/DriskUSB.h"
#include "measurement/UnitSetup.h"

UnitSetupOperation::UnitSetupOperation(CDriskUSB& unit, const UnitParameterBlock& composed,
                                       Clock clock, QObject* parent)
    : QObject(parent), m_unit(unit), m_composed(composed), m_clock(std::move(clock))
{
    if (!m_clock) m_clock = [] { return std::chrono::steady_clock::now(); };
    m_pollTimer.setInterval(kPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &UnitSetupOperation::Poll);
}

void UnitSetupOperation::Start()
{
    m_stage = Stage::FirstWrite;
    Write(m_composed);
    m_pollTimer.start();
}

void UnitSetupOperation::Write(const UnitParameterBlock& block)
{
    // Cleared before sending, so an acknowledgement left from an earlier write cannot pass for
    // this one's.
    m_unit.m_bWriteAcknowledged = false;
    m_waitStart = m_clock();
    m_unit.WriteParameters(block);  // always reports success; the acknowledgement tells
}

void UnitSetupOperation::Poll()
{
    if (!m_unit.m_bWriteAcknowledged) {
        // Write restarts m_waitStart, so each of the two writes has ten seconds of its own.
        if (m_clock() - m_waitStart >= kAcknowledgementWait && !m_unit.m_bWriteAcknowledged)
            Finish(false);
        return;
    }
    if (m_stage == Stage::SecondWrite) {
        Finish(true);
        return;
    }
    // Read back what the unit stored; it is written once more as read.
    UnitParameterBlock stored = m_composed;
    if (!m_unit.ReadParameters(stored) || !FrequencyBytesMatch(m_composed, stored)) {
        Finish(false);
        return;
    }
    m_stage = Stage::SecondWrite;
    // Kept before the second acknowledgement; Stored() therefore counts only after finished(true).
    m_stored = stored;
    Write(stored);
}

void UnitSetupOperation::Finish(bool succeeded)
{
    // Stopped before the signal, so no later Poll can report a second end.
    m_pollTimer.stop();
    emit finished(succeeded);
}
