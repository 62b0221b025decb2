// The link to one unit: a worker thread that makes every device call, a one-slot command
// mailbox through which other threads ask it for work, the frame decoder that runs on the
// worker, and the response slot through which a request catches the reply it waits for.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/FrameCodec.h"
#include "link/TimedLock.h"
#include "platform/D2xx.h"
#include "platform/Sync.h"

class CUSB {
public:
    // Mailbox command codes.
    static constexpr int CMD_STOP = 1;
    static constexpr int CMD_OPEN = 2;  // data: the baud rate (int), then the serial number
    static constexpr int CMD_CLOSE = 3;
    static constexpr int CMD_WRITE = 4;  // data: the encoded frame
    static constexpr int CMD_READ_IDENTITY = 5;

    static constexpr int kCommandSucceeded = 0;
    static constexpr int kCommandFailed = -1;
    // CMD_OPEN only: the device is held by another program (or another link).
    static constexpr int kDeviceInUse = -2;

    enum class OpenOutcome { Opened, InUse, Failed };

    static constexpr std::chrono::milliseconds kMailboxLockWait{2000};
    static constexpr std::chrono::milliseconds kCompletionWait{2000};
    static constexpr std::chrono::milliseconds kWorkerTurn{250};
    // Consecutive idle turns (about one second) before the link is declared dead.
    static constexpr int kWatchdogTicks = 4;
    static constexpr std::chrono::milliseconds kStopWait{1000};
    static constexpr std::chrono::milliseconds kIdentitySettle{100};
    static constexpr DWORD kDriverTimeoutMs = 1000;

    CUSB();
    CUSB(const CUSB&) = delete;
    CUSB& operator=(const CUSB&) = delete;
    // A derived class whose OnFrameReceived uses its own members must call StopWorker in
    // its own destructor, before those members are gone.
    virtual ~CUSB();

    // Posts a command and waits, bounded, for the worker to complete it. The mailbox keeps
    // its own copy of 'argument' bytes of 'data'. Returns the command's result (0 or -1), or
    // -1 when the mailbox was not free in time or the completion did not come in time.
    int PostCommand(int command, int argument, const std::uint8_t* data);
    bool OpenBySerial(const std::string& serialNumber, int baudRate);
    // OpenBySerial that tells a device held by another apart from one that failed.
    OpenOutcome OpenUnit(const std::string& serialNumber, int baudRate);
    bool CloseDevice();
    bool SendFrame(const std::uint8_t* payload, unsigned length);
    // Reads the device's identity texts into m_strSerialNumber and m_strManufacturer.
    bool ReadIdentity();

    // Starts the worker thread; false when it already runs.
    bool StartWorker();
    // Stops the worker and waits for it to end; true when it ended within kStopWait.
    bool StopWorker();

    // Divisor of the converter's 3 MHz base clock for a baud rate (0 selects 38400).
    static std::uint16_t BaudDivisor(int baudRate);
    static unsigned LinkWorkerProc(CUSB* link);

    // Status of the last identity read; 0 (FT_OK) is success.
    std::atomic<int> m_nEepromStatus{0};
    // Written by the worker during an identity read; read only after a successful one.
    std::string m_strSerialNumber;
    std::string m_strManufacturer;
    std::atomic<bool> m_bAlive{false};
    std::atomic<int> m_nIdleTicks{0};

    // Frames the line brought that were not taken, since the link was made: cut short by a
    // malformed escape or by a new start, grown past the buffer, or refused by the layer above.
    // Noise between frames is no frame and is not counted. Any thread.
    std::uint64_t RefusedFrames() const { return m_nRefusedFrames.load(std::memory_order_relaxed); }

protected:
    // Runs the frame decoder over received bytes; each complete frame goes to DispatchFrame
    // before the next byte is looked at. Worker thread only (or a test without a worker).
    void FeedBytes(const std::uint8_t* bytes, unsigned count);
    // Captures the frame for a waiting request, then hands it to OnFrameReceived.
    void DispatchFrame(const std::uint8_t* frame, unsigned length);
    // Called on the worker for every complete frame; the bytes are valid during the call.
    virtual void OnFrameReceived(const std::uint8_t* frame, unsigned length);
    // Counts a frame as refused. Worker thread.
    void RefuseFrame() { m_nRefusedFrames.fetch_add(1, std::memory_order_relaxed); }

    // Requesting side of the response slot: arm it for an opcode before sending the request,
    // then wait for the captured reply. A reply that comes after the wait is not kept.
    void ArmResponse(std::uint8_t expectedOpcode);
    std::optional<std::vector<std::uint8_t>> AwaitResponse(std::chrono::milliseconds timeout);

private:
    struct WorkerState {
        FT_HANDLE handle = nullptr;
        bool stop = false;
    };

    // Posts and waits; true when the worker completed this very command in time.
    bool PostAndWait(int command, int argument, const std::uint8_t* data, int& result);
    void ServeCommand(WorkerState& state);
    // The command's result, or none where the command leaves m_nCommandResult unchanged.
    std::optional<int> ExecuteCommand(WorkerState& state, int command,
                                      const std::vector<std::uint8_t>& data);
    int OpenDevice(WorkerState& state, const std::vector<std::uint8_t>& data);
    void CloseHandle(WorkerState& state);
    void ReadDeviceIdentity(WorkerState& state);
    void DrainReceiveQueue(WorkerState& state);
    void WatchdogTick();
    void ResetDecoder();
    void RunWorker();

    zantrel::AutoResetEvent m_hRxEvent;
    CTimedLock m_hMailboxLock;  // admits one caller at a time
    zantrel::AutoResetEvent m_hCommandEvent;
    zantrel::AutoResetEvent m_hDoneEvent;

    // The mailbox slot. A command stays in it until the worker completes it, even when its
    // caller has given up; tickets tell each caller whether a completion is its own.
    std::mutex m_mailboxMutex;
    std::condition_variable m_mailboxFree;
    int m_nCommand = 0;  // 0: the mailbox is free
    int m_nCommandArg = 0;
    std::vector<std::uint8_t> m_pCommandData;
    int m_nCommandResult = kCommandSucceeded;
    std::uint64_t m_nPostedTicket = 0;
    std::uint64_t m_nCompletedTicket = 0;

    // Decoder state; worker thread only.
    std::array<std::uint8_t, kFrameBufferSize> m_frameBuffer{};
    int m_nFrameLength = 0;
    bool m_bInFrame = false;
    bool m_bEscapePending = false;
    std::atomic<std::uint64_t> m_nRefusedFrames{0};

    // Response slot, read and changed as one unit under m_responseMutex.
    std::mutex m_responseMutex;
    zantrel::AutoResetEvent m_hResponseEvent;
    bool m_bAwaitingResponse = false;
    std::uint8_t m_nExpectedOpcode = 0;
    std::unique_ptr<std::vector<std::uint8_t>> m_pResponseData;
    int m_nResponseLength = 0;

    std::unique_ptr<std::thread> m_pWorkerThread;
    // Asks the worker loop to end even when CMD_STOP could not be posted.
    std::atomic<bool> m_bStopRequested{false};
    std::mutex m_workerEndMutex;
    std::condition_variable m_workerEnded;
    bool m_bWorkerEnded = false;
};
