/*
 * Runs the serial link on a worker thread that holds the device handle and makes the driver calls.
 * A caller puts a command in a one-place mailbox, signals the worker and waits a bounded time for
 * its own ticket to be completed, so StartWorker must come before any command. In the other
 * direction a receive event makes the worker drain the driver's queue into the decoder. A finished
 * frame fills the response slot if it is the awaited reply, and then goes to OnFrameReceived in
 * either case. After a long enough silence the worker feeds itself a status frame.
 */
#include "link/USB.h"

#include <algorithm>
#include <cstring>

#include "link/UnitProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBaseClockHz = 3'000'000.0;
constexpr std::uint16_t kDivisorForZeroBaud = 78;
constexpr std::uint32_t kDivisorMask = 0xFFFF;

// The status frame that the watchdog feeds through the decoder when the line falls silent.
constexpr std::array<std::uint8_t, 5> kStatusFrame = {kFrameEscape, kFrameStart, kOpcodeLinkStatus,
                                                      kFrameEscape, kFrameEnd};

// One driver read takes at most this much; the rest of a larger backlog is read on the next
// turn, which the worker asks for by signalling its own receive event.
constexpr DWORD kLargestRead = 1u << 20;

// Rounds up, so 0.3 ms left still waits 1 ms rather than turning into a zero wait before the
// deadline. A deadline already past gives zero, not a negative time.
std::chrono::milliseconds Remaining(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Identity texts come back in fixed buffers; never read past them even without a terminator.
std::string TextOf(const std::array<char, FT_EE_TEXT_SIZE>& buffer)
{
    return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

}  // namespace

CUSB::CUSB() = default;

CUSB::~CUSB()
{
    // A derived class is already destroyed at this point, so one that overrides OnFrameReceived
    // has to stop the worker in its own destructor. This call then finds no thread and returns at
    // once.
    StopWorker();
}

std::uint16_t CUSB::BaudDivisor(int baudRate)
{
    // Zero cannot be divided by, so it gets a fixed divisor, the same one that 38400 baud yields
    // (78.125, rounded to 78).
    if (baudRate == 0) {
        return kDivisorForZeroBaud;
    }
    const double exact = kBaseClockHz / static_cast<unsigned>(baudRate);
    // Adding 0.5 before the cut rounds to the nearest whole divisor: 115200 baud gives 26.04 and
    // so 26, 9600 gives 312.5 and so 313.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(exact + 0.5) & kDivisorMask);
}

// ---- Calling side of the mailbox ------------------------------------------------------

bool CUSB::PostAndWait(int command, int argument, const std::uint8_t* data, int& result)
{
    // One deadline covers both the caller lock and the wait for a free mailbox, so the two
    // together take no longer than kMailboxLockWait. The caller lock is kept until return, which
    // lets one caller at a time post and wait.
    const Clock::time_point lockDeadline = Clock::now() + kMailboxLockWait;
    std::unique_lock<CTimedLock> callerLock(m_hMailboxLock, lockDeadline);
    if (!callerLock.owns_lock()) {
        return false;
    }
    std::uint64_t ticket = 0;
    {
        // An abandoned command still in the mailbox is left alone: wait, within the same
        // bound, for the worker to complete it.
        std::unique_lock slot(m_mailboxMutex);
        if (!m_mailboxFree.wait_until(slot, lockDeadline, [this] { return m_nCommand == 0; })) {
            return false;
        }
        m_nCommand = command;
        m_nCommandArg = argument;
        if (data != nullptr && argument > 0) {
            // For commands with data the argument is the byte count. The bytes are copied because
            // the caller may give up and free its buffer while the worker has yet to run the
            // command.
            m_pCommandData.assign(data, data + argument);
        } else {
            m_pCommandData.clear();
        }
        // The ticket ties a completion to its command. If the caller of ticket 7 gave up and
        // ticket 8 is posted now, a late signal for 7 is not taken as the answer to 8.
        ticket = ++m_nPostedTicket;
        // Has to happen before the worker is signalled; a reset after that could wipe out the
        // completion of this very command.
        m_hDoneEvent.Reset();
    }
    m_hCommandEvent.Set();

    const Clock::time_point doneDeadline = Clock::now() + kCompletionWait;
    while (m_hDoneEvent.Wait(Remaining(doneDeadline))) {
        std::lock_guard slot(m_mailboxMutex);
        if (m_nCompletedTicket == ticket) {
            result = m_nCommandResult;
            return true;
        }
        // A completion signalled late for an earlier command: keep waiting for ours.
    }
    // Giving up does not withdraw the command: it stays in the mailbox and the worker may still
    // carry it out.
    return false;
}

// Folds a busy mailbox, a timeout and a refused command into kCommandFailed. A failure therefore
// does not prove that the command had no effect.
int CUSB::PostCommand(int command, int argument, const std::uint8_t* data)
{
    int result = kCommandFailed;
    if (!PostAndWait(command, argument, data, result)) {
        return kCommandFailed;
    }
    return result;
}

bool CUSB::OpenBySerial(const std::string& serialNumber, int baudRate)
{
    return OpenUnit(serialNumber, baudRate) == OpenOutcome::Opened;
}

CUSB::OpenOutcome CUSB::OpenUnit(const std::string& serialNumber, int baudRate)
{
    // The layout is the raw bytes of the baud rate followed by the serial number without
    // terminator or length; OpenDevice takes it apart the same way. With a 4-byte int, an
    // 8-character serial number makes 12 bytes.
    std::vector<std::uint8_t> data(sizeof baudRate);
    std::memcpy(data.data(), &baudRate, sizeof baudRate);
    data.insert(data.end(), serialNumber.begin(), serialNumber.end());
    switch (PostCommand(CMD_OPEN, static_cast<int>(data.size()), data.data())) {
        case kCommandSucceeded:
            return OpenOutcome::Opened;
        case kDeviceInUse:
            return OpenOutcome::InUse;
        default:
            return OpenOutcome::Failed;
    }
}

bool CUSB::CloseDevice()
{
    return PostCommand(CMD_CLOSE, 0, nullptr) == kCommandSucceeded;
}

bool CUSB::SendFrame(const std::uint8_t* payload, unsigned length)
{
    // The limit applies to the stuffed size: 4092 payload bytes without 0x11 just fit with the 4
    // framing bytes, while a single 0x11 among them makes 4097 and is refused.
    if (EncodedFrameSize(payload, length) > kFrameBufferSize) {
        return false;
    }
    const std::vector<std::uint8_t> frame = EncodeFrame(payload, length);
    return PostCommand(CMD_WRITE, static_cast<int>(frame.size()), frame.data()) ==
           kCommandSucceeded;
}

bool CUSB::ReadIdentity()
{
    // The worker stores no result for this command, so the value that comes back may belong to an
    // earlier one. The outcome is taken from m_nEepromStatus instead.
    int unused = kCommandFailed;
    // The texts are only safe to read once this very command has completed; an abandoned
    // read could still be writing them.
    const bool completed = PostAndWait(CMD_READ_IDENTITY, 0, nullptr, unused);
    std::this_thread::sleep_for(kIdentitySettle);
    return completed && m_nEepromStatus.load() == static_cast<int>(FT_OK);
}

bool CUSB::StartWorker()
{
    if (m_pWorkerThread != nullptr) {
        return false;
    }
    // StopWorker leaves this flag set, so without clearing it a restarted worker would leave its
    // loop at once. Both flags are reset before the thread exists to read them.
    m_bStopRequested = false;
    {
        std::lock_guard lock(m_workerEndMutex);
        m_bWorkerEnded = false;
    }
    m_pWorkerThread = std::make_unique<std::thread>(&CUSB::LinkWorkerProc, this);
    return true;
}

// Returns true if there was no worker or it ended within kStopWait. False means only that it was
// slow: the thread has been joined in that case too, and StartWorker may be called again.
bool CUSB::StopWorker()
{
    if (m_pWorkerThread == nullptr) {
        return true;
    }
    PostCommand(CMD_STOP, 0, nullptr);
    // If the mailbox was busy, the flag still ends the loop at its next turn.
    m_bStopRequested = true;
    m_hCommandEvent.Set();
    bool endedInTime = false;
    {
        std::unique_lock lock(m_workerEndMutex);
        endedInTime = m_workerEnded.wait_for(lock, kStopWait, [this] { return m_bWorkerEnded; });
    }
    // Every wait of the worker is bounded, so joining cannot hang; the thread is never
    // abandoned while it may still touch this object.
    m_pWorkerThread->join();
    m_pWorkerThread.reset();
    return endedInTime;
}

// ---- Response slot -----------------------------------------------------------------------

void CUSB::ArmResponse(std::uint8_t expectedOpcode)
{
    // Arm before sending the request, or a fast reply could pass through DispatchFrame before
    // anyone is waiting for it. Arming also discards a reply left over from an earlier request.
    std::lock_guard lock(m_responseMutex);
    m_nExpectedOpcode = expectedOpcode;
    m_pResponseData.reset();
    m_nResponseLength = 0;
    m_hResponseEvent.Reset();
    m_bAwaitingResponse = true;
}

std::optional<std::vector<std::uint8_t>> CUSB::AwaitResponse(std::chrono::milliseconds timeout)
{
    m_hResponseEvent.Wait(timeout);
    std::lock_guard lock(m_responseMutex);
    // Checked under the lock, so a reply captured just as the wait ran out is still ours.
    if (!m_bAwaitingResponse && m_pResponseData != nullptr) {
        std::vector<std::uint8_t> reply = std::move(*m_pResponseData);
        m_pResponseData.reset();
        m_nResponseLength = 0;
        return reply;
    }
    // Disarms the slot after a timeout, so a late reply is not kept for a later request; it still
    // reaches OnFrameReceived.
    m_bAwaitingResponse = false;
    return std::nullopt;
}

// ---- Decoder ---------------------------------------------------------------------------

void CUSB::ResetDecoder()
{
    m_nFrameLength = 0;
    m_bInFrame = false;
    m_bEscapePending = false;
}

// The decoder's state lives in members, so a frame or an escape pair may be split between two
// reads. The bytes 11 12 41 11 14 42 11 13 deliver the payload 41 11 42, however they are cut up.
void CUSB::FeedBytes(const std::uint8_t* bytes, unsigned count)
{
    if (bytes == nullptr) {
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (!m_bInFrame) {
            if (m_bEscapePending) {
                m_bEscapePending = false;
                if (b == kFrameStart) {
                    m_nFrameLength = 0;
                    m_bInFrame = true;
                    continue;
                }
            }
            // Also reached when the byte after an escape was no start byte, so in 11 11 12 the
            // second 11 counts as a new escape and the frame still begins.
            if (b == kFrameEscape) {
                m_bEscapePending = true;
            }
            continue;
        }
        if (m_bEscapePending) {
            m_bEscapePending = false;
            switch (b) {
                case kFrameStart:
                    // The frame in progress never ended: it is lost, and a new one begins.
                    RefuseFrame();
                    m_nFrameLength = 0;
                    break;
                case kFrameEnd: {
                    const auto length = static_cast<unsigned>(m_nFrameLength);
                    m_nFrameLength = 0;
                    m_bInFrame = false;
                    // The pointer leads into the decoder's own buffer, which the next frame
                    // overwrites, so a receiver must copy what it wants to keep. The sequence 11
                    // 12 11 13 arrives here with length 0.
                    DispatchFrame(m_frameBuffer.data(), length);
                    break;
                }
                case kEscapedEscape:
                    if (m_nFrameLength == static_cast<int>(m_frameBuffer.size())) {
                        RefuseFrame();
                        ResetDecoder();  // outgrew the buffer: drop it, wait for a new start
                    } else {
                        m_frameBuffer[static_cast<std::size_t>(m_nFrameLength++)] = kFrameEscape;
                    }
                    break;
                default:
                    // Malformed escape: the frame is dropped and this byte is consumed.
                    RefuseFrame();
                    m_nFrameLength = 0;
                    m_bInFrame = false;
                    break;
            }
            continue;
        }
        if (b == kFrameEscape) {
            m_bEscapePending = true;
        } else if (m_nFrameLength == static_cast<int>(m_frameBuffer.size())) {
            // A payload that exactly fills the buffer is still accepted; it is the next payload
            // byte that drops the frame. The rest of it is then skipped, since the decoder is
            // outside a frame again.
            RefuseFrame();
            ResetDecoder();
        } else {
            m_frameBuffer[static_cast<std::size_t>(m_nFrameLength++)] = b;
        }
    }
}

void CUSB::DispatchFrame(const std::uint8_t* frame, unsigned length)
{
    {
        std::lock_guard lock(m_responseMutex);
        if (m_bAwaitingResponse && length > 0 && frame[0] == m_nExpectedOpcode) {
            // Cleared with the first match, so a second frame with the same opcode cannot replace
            // the reply before AwaitResponse has fetched it.
            m_bAwaitingResponse = false;
            m_pResponseData = std::make_unique<std::vector<std::uint8_t>>(frame, frame + length);
            m_nResponseLength = static_cast<int>(length);
            m_hResponseEvent.Set();
        }
    }
    // Called after the response lock is released, so the handler does not hold up a thread in
    // AwaitResponse. A captured reply is passed on here as well.
    OnFrameReceived(frame, length);
}

// Overrides run on the worker thread. They must not post a command and wait for it, because the
// worker that would serve it is the thread doing the waiting.
void CUSB::OnFrameReceived(const std::uint8_t* /*frame*/, unsigned /*length*/) {}

// ---- Worker ----------------------------------------------------------------------------

unsigned CUSB::LinkWorkerProc(CUSB* link)
{
    link->RunWorker();
    return 0;
}

void CUSB::RunWorker()
{
    ResetDecoder();
    WorkerState state;
    while (!state.stop && !m_bStopRequested.load()) {
        // The wait is limited to one turn, so the stop flag is looked at regularly and silence can
        // be counted in turns. A command or a receive event sets the idle count back to zero.
        switch (zantrel::WaitForEither(m_hCommandEvent, m_hRxEvent, kWorkerTurn)) {
            case zantrel::WaitResult::First:
                ServeCommand(state);
                break;
            case zantrel::WaitResult::Second:
                DrainReceiveQueue(state);
                m_bAlive = true;
                m_nIdleTicks = 0;
                break;
            case zantrel::WaitResult::Timeout:
                WatchdogTick();
                break;
        }
    }
    // The handle is held in a local of this function, so this is the last chance to close the
    // device.
    if (state.handle != nullptr) {
        CloseHandle(state);
        m_bAlive = false;
    }
    // The flag changes under the mutex that StopWorker waits with, so the notification cannot fall
    // between its check and its sleep.
    std::lock_guard lock(m_workerEndMutex);
    m_bWorkerEnded = true;
    m_workerEnded.notify_all();
}

void CUSB::ServeCommand(WorkerState& state)
{
    int command = 0;
    std::uint64_t ticket = 0;
    std::vector<std::uint8_t> data;
    {
        std::lock_guard slot(m_mailboxMutex);
        command = m_nCommand;
        ticket = m_nPostedTicket;
        // Command, ticket and data are copied under one lock so that they belong together. The
        // command then runs without the lock, and a slow driver call does not block a caller that
        // is checking the mailbox.
        data = m_pCommandData;
    }
    if (command != 0) {
        const std::optional<int> result = ExecuteCommand(state, command, data);
        // The reset must come before the mailbox is freed. Once m_nCommand is 0 another caller may
        // post and signal, and a later reset would swallow that signal.
        m_hCommandEvent.Reset();
        {
            std::lock_guard slot(m_mailboxMutex);
            if (result.has_value()) {
                m_nCommandResult = *result;
            }
            m_nCompletedTicket = ticket;
            m_nCommand = 0;
            m_nCommandArg = 0;
            m_pCommandData.clear();
        }
        m_mailboxFree.notify_all();
        // Signalled last, when result and ticket are already stored, so a woken caller finds them
        // in place.
        m_hDoneEvent.Set();
    }
    m_bAlive = true;
    m_nIdleTicks = 0;
}

// No value means there is no result to store, as for CMD_STOP and CMD_READ_IDENTITY; ServeCommand
// still marks the ticket as completed.
std::optional<int> CUSB::ExecuteCommand(WorkerState& state, int command,
                                        const std::vector<std::uint8_t>& data)
{
    switch (command) {
        case CMD_STOP:
            state.stop = true;
            return std::nullopt;
        case CMD_OPEN:
            return OpenDevice(state, data);
        case CMD_CLOSE:
            if (state.handle == nullptr) {
                return kCommandFailed;
            }
            CloseHandle(state);
            return kCommandSucceeded;
        case CMD_WRITE: {
            if (state.handle == nullptr) {
                return kCommandFailed;
            }
            DWORD written = 0;
            const FT_STATUS status =
                FT_Write(state.handle, data.data(), static_cast<DWORD>(data.size()), &written);
            return status == FT_OK ? kCommandSucceeded : kCommandFailed;
        }
        case CMD_READ_IDENTITY:
            ReadDeviceIdentity(state);
            return std::nullopt;
        default:
            return kCommandFailed;
    }
}

int CUSB::OpenDevice(WorkerState& state, const std::vector<std::uint8_t>& data)
{
    int baudRate = 0;
    if (data.size() < sizeof baudRate) {
        return kCommandFailed;
    }
    std::memcpy(&baudRate, data.data(), sizeof baudRate);
    std::string serialNumber(data.begin() + sizeof baudRate, data.end());

    // Opening again must not leak the device that is open now.
    if (state.handle != nullptr) {
        CloseHandle(state);
    }
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = FT_OpenEx(serialNumber.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    // Kept apart from other failures so that OpenUnit can report InUse. A failed open leaves no
    // device open, as the previous one has been closed by then.
    if (status == FT_DEVICE_NOT_OPENED) {
        return kDeviceInUse;
    }
    if (status != FT_OK || handle == nullptr) {
        return kCommandFailed;
    }
    state.handle = handle;
    // Clears a signal left by the previous device before the driver is given the event for the new
    // one.
    m_hRxEvent.Reset();
    // The configuration statuses are not checked: a unit that misses one still answers.
    FT_SetDivisor(handle, BaudDivisor(baudRate));
    FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
    FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0);
    FT_SetDtr(handle);
    FT_SetRts(handle);
    // Bounds the driver's reads and writes, which StopWorker depends on when it joins the thread.
    FT_SetTimeouts(handle, kDriverTimeoutMs, kDriverTimeoutMs);
    FT_SetEventNotification(handle, FT_EVENT_RXCHAR, &m_hRxEvent);
    m_bAlive = true;
    return kCommandSucceeded;
}

// Needs an open handle, which the callers check. Notification is switched off first, while the
// handle is still valid, and the handle is cleared last so that later commands see no device.
void CUSB::CloseHandle(WorkerState& state)
{
    FT_SetEventNotification(state.handle, 0, &m_hRxEvent);
    FT_ClrRts(state.handle);
    FT_ClrDtr(state.handle);
    FT_Close(state.handle);
    state.handle = nullptr;
}

void CUSB::ReadDeviceIdentity(WorkerState& state)
{
    if (state.handle == nullptr) {
        return;
    }
    std::array<char, FT_EE_TEXT_SIZE> manufacturer{};
    std::array<char, FT_EE_TEXT_SIZE> manufacturerId{};
    std::array<char, FT_EE_TEXT_SIZE> description{};
    std::array<char, FT_EE_TEXT_SIZE> serialNumber{};
    // The driver writes the texts through these pointers, so the four buffers have to exist until
    // FT_EE_Read returns.
    FT_PROGRAM_DATA programData;
    programData.Signature1 = 0;
    programData.Signature2 = 0xFFFFFFFFu;
    programData.Version = 1;
    programData.Manufacturer = manufacturer.data();
    programData.ManufacturerId = manufacturerId.data();
    programData.Description = description.data();
    programData.SerialNumber = serialNumber.data();
    const FT_STATUS status = FT_EE_Read(state.handle, &programData);
    m_nEepromStatus = static_cast<int>(status);
    // After a failed read the texts of an earlier successful one stay in place; the stored status
    // tells the two cases apart.
    if (status == FT_OK) {
        m_strSerialNumber = TextOf(serialNumber);
        m_strManufacturer = TextOf(manufacturer);
    }
}

// A wake-up with no device or an empty queue does nothing, so a spurious receive signal does no
// harm here.
void CUSB::DrainReceiveQueue(WorkerState& state)
{
    if (state.handle == nullptr) {
        return;
    }
    DWORD queued = 0;
    DWORD transmitQueued = 0;
    DWORD eventStatus = 0;
    if (FT_GetStatus(state.handle, &queued, &transmitQueued, &eventStatus) != FT_OK ||
        queued == 0) {
        return;
    }
    // Asks for no more than is already queued, so the read need not wait for further bytes. A
    // backlog of 1,500,000 bytes is taken as 1,048,576 now and 451,424 on the next turn.
    const DWORD wanted = std::min(queued, kLargestRead);
    std::vector<std::uint8_t> buffer(wanted);
    DWORD read = 0;
    FT_Read(state.handle, buffer.data(), wanted, &read);
    FeedBytes(buffer.data(), std::min(read, wanted));
    if (queued > wanted) {
        m_hRxEvent.Set();
    }
}

void CUSB::WatchdogTick()
{
    const int ticks = m_nIdleTicks.fetch_add(1) + 1;
    // Tests for equality, so one silence yields one status frame although the count keeps rising.
    // Going through the decoder, the frame also ends one that the silence cut short.
    if (ticks == kWatchdogTicks) {
        m_bAlive = false;
        FeedBytes(kStatusFrame.data(), static_cast<unsigned>(kStatusFrame.size()));
    }
}
