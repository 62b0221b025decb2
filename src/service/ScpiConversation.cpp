/*
 * Carries out one program message at a time against the instrument and hands back its joined
 * answers. Run parses the message into a queue and calls Continue, which takes items off until the
 * queue is empty or a command is left waiting; the callback of that command calls Continue again.
 * Both share the Progress, where the message counter tells a late answer from a current one.
 */
#include "service/ScpiConversation.h"

#include <variant>

struct ScpiConversation::Progress {
    ScpiClientState state;
    std::deque<scpi::Item> items;  // the rest of the message being carried out
    std::vector<std::string> answers;
    Finished finished;         // set while a message is under way
    bool waiting = false;      // a command waits for the unit
    std::uint64_t message = 0;  // counts messages, so an abandoned one's late answer is known
};

ScpiConversation::ScpiConversation(ScpiInstrument& instrument, int device)
    : m_instrument(instrument),
      m_clientId(instrument.NewClientId()),
      m_progress(std::make_shared<Progress>())
{
    m_progress->state.device = device;
}

ScpiConversation::~ScpiConversation()
{
    m_instrument.Forget(m_clientId);
}

void ScpiConversation::Run(const std::string& message, Finished finished)
{
    const std::vector<scpi::Item> items = scpi::ParseLine(message);
    m_progress->items.assign(items.begin(), items.end());
    m_progress->answers.clear();
    m_progress->finished = std::move(finished);
    ++m_progress->message;
    Continue(m_instrument, m_clientId, m_progress);
}

bool ScpiConversation::Busy() const
{
    return static_cast<bool>(m_progress->finished);
}

void ScpiConversation::Abandon()
{
    m_progress->items.clear();
    m_progress->answers.clear();
    m_progress->finished = nullptr;
    m_progress->waiting = false;
    // Changing the number makes the callback of a command still in the unit return early, so its
    // answer cannot slip into the next message.
    ++m_progress->message;
}

void ScpiConversation::MessageTooLong()
{
    m_progress->state.errors.Push(scpi::kTooMuchData);
    ScpiInstrument::CountError(scpi::kTooMuchData, m_progress->state);
}

void ScpiConversation::QueryInterrupted()
{
    m_progress->state.errors.Push(scpi::kQueryInterrupted);
    ScpiInstrument::CountError(scpi::kQueryInterrupted, m_progress->state);
}

int ScpiConversation::StatusByte() const
{
    return ScpiInstrument::StatusByte(m_progress->state);
}

const ScpiClientState& ScpiConversation::State() const
{
    return m_progress->state;
}

void ScpiConversation::Continue(ScpiInstrument& instrument, std::uint64_t clientId,
                                const std::shared_ptr<Progress>& progress)
{
    ScpiConversation::Progress& p = *progress;
    while (!p.items.empty() && !p.waiting) {
        const scpi::Item item = p.items.front();
        p.items.pop_front();
        if (const auto* error = std::get_if<scpi::Error>(&item)) {
            p.state.errors.Push(error->code);
            ScpiInstrument::CountError(error->code, p.state);
            p.items.clear();  // nothing after an error in a message is carried out
            break;
        }
        // Set before Execute, because the callback may clear it before Execute returns; setting it
        // afterwards would leave the message waiting forever.
        p.waiting = true;
        // Whether the instrument answers within Execute or later, from the unit's answer.
        const auto inExecute = std::make_shared<bool>(true);
        // Held weakly, so a callback kept by the instrument does not keep the state alive once the
        // conversation is gone.
        const std::weak_ptr<ScpiConversation::Progress> weak = progress;
        const std::uint64_t message = p.message;
        instrument.Execute(
            clientId, std::get<scpi::Command>(item), p.state,
            [&instrument, clientId, weak, message,
             inExecute](const ScpiInstrument::Outcome& outcome) {
                const std::shared_ptr<ScpiConversation::Progress> owner = weak.lock();
                if (!owner || owner->message != message) return;  // ended or abandoned
                // Unlike a parse error, a command's own failure is recorded without clearing the
                // queue, so the commands after it still run.
                if (outcome.error != scpi::kNoError) {
                    owner->state.errors.Push(outcome.error);
                    ScpiInstrument::CountError(outcome.error, owner->state);
                }
                if (outcome.answer) owner->answers.push_back(*outcome.answer);
                owner->waiting = false;
                // The unit answered later: go on with the message.
                if (!*inExecute) Continue(instrument, clientId, owner);
            });
        *inExecute = false;
        // An answer given within Execute has cleared the flag, and the loop goes on; calling
        // Continue from the callback then would nest one call per command.
        if (p.waiting) return;  // the rest follows when the unit has answered
    }
    if (!p.items.empty() || p.waiting || !p.finished) return;
    std::string response;
    for (const std::string& answer : p.answers) {
        if (!response.empty()) response += ';';
        response += answer;
    }
    if (!response.empty()) response += '\n';
    p.answers.clear();
    // Moved out and cleared before the call, so Busy() is already false inside the callback and it
    // may Run the next message.
    ScpiConversation::Finished finished = std::move(p.finished);
    p.finished = nullptr;
    finished(response);
}
