/*
 * Stores bare codes in order of arrival and adds the text only on reading; an empty queue is read
 * as kNoError.
 */
#include "service/ScpiErrorQueue.h"

#include "service/ScpiParser.h"

namespace scpi {

void ErrorQueue::Push(int code)
{
    if (m_codes.size() < kCapacity) {
        m_codes.push_back(code);
    } else {
        m_codes.back() = kQueueOverflow;
    }
}

std::string ErrorQueue::Pop()
{
    int code = kNoError;
    if (!m_codes.empty()) {
        code = m_codes.front();
        m_codes.pop_front();
    }
    return std::to_string(code) + ",\"" + ErrorText(code) + "\"";
}

}  // namespace scpi
