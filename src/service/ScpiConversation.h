// One client's conversation with the SCPI instrument, whatever carries it (the raw socket, a
// VXI-11 link): its program messages are carried out one after the other, command by
// command, with the client's own status, error queue and unit of power. A message's answers
// are joined into one response message (`answer;answer\n`), as the socket sends it and a
// VXI-11 read returns it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/ScpiInstrument.h"

class ScpiConversation {
public:
    // The response message of a program message, its end included; empty when the message
    // asked nothing.
    using Finished = std::function<void(const std::string& response)>;

    // `device` is the channel the client is limited to, or 0 for the whole bench.
    explicit ScpiConversation(ScpiInstrument& instrument, int device = 0);
    // What the client still waits for is dropped.
    ~ScpiConversation();
    ScpiConversation(const ScpiConversation&) = delete;
    ScpiConversation& operator=(const ScpiConversation&) = delete;

    // Carries out one program message (a line without its end). `finished` is called once,
    // when its last command is done: before Run returns when none waits for the unit, else
    // later. Only one message at a time: Run while Busy() is a caller's error.
    void Run(const std::string& message, Finished finished);
    bool Busy() const;
    // The message under way is given up (device clear): its remaining commands are not
    // carried out and its `finished` is never called; the command waiting for the unit
    // finishes in the unit but its answer is dropped.
    void Abandon();

    // A message over the longest the carrier takes was dropped (-223).
    void MessageTooLong();
    // A new message came before the client read the answer to the last one, which is
    // dropped (-410).
    void QueryInterrupted();
    // The status byte *STB? answers (error queue not empty: bit 2; event status summary).
    int StatusByte() const;

    const ScpiClientState& State() const;

private:
    struct Progress;
    // Carries on with the message under way until a command waits or the message is done.
    static void Continue(ScpiInstrument& instrument, std::uint64_t clientId,
                         const std::shared_ptr<Progress>& progress);

    ScpiInstrument& m_instrument;
    const std::uint64_t m_clientId;
    // Shared with the instrument's callbacks, which may come after the conversation ended.
    std::shared_ptr<Progress> m_progress;
};
