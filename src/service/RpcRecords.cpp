/*
 * Cuts a byte stream into whole records and wraps a reply body as one. Feed alternates between
 * gathering a header and copying the body it announces, and keeps its place in members, so input
 * may break off at any byte, even inside a header. A finished record blocks Feed until TakeRecord
 * resets the state, while a record over the limit has no way back to NeedMore.
 */
#include "service/RpcRecords.h"

#include <algorithm>

RpcRecordReader::RpcRecordReader(std::size_t maxRecordBytes) : m_maxRecordBytes(maxRecordBytes) {}

std::size_t RpcRecordReader::Feed(const char* data, std::size_t size)
{
    std::size_t consumed = 0;
    while (consumed < size && m_state == Result::NeedMore) {
        if (!m_bInFragment) {
            // A header may come in pieces: with 3 of its bytes held and 10 given, only 1 is taken
            // here and the other 9 are left for the body.
            const std::size_t take = std::min(kHeaderBytes - m_headerHeld, size - consumed);
            std::copy_n(data + consumed, take, m_header + m_headerHeld);
            m_headerHeld += take;
            consumed += take;
            if (m_headerHeld < kHeaderBytes) break;
            m_headerHeld = 0;
            const std::uint32_t word = (std::uint32_t{m_header[0]} << 24) |
                                       (std::uint32_t{m_header[1]} << 16) |
                                       (std::uint32_t{m_header[2]} << 8) | std::uint32_t{m_header[3]};
            m_bLastFragment = (word & kLastFragment) != 0;
            m_fragmentLeft = word & ~kLastFragment;
            m_bInFragment = true;
            // Judged on the header, before the body arrives: a peer that announces more than
            // the limit is not waited for.
            m_recordCost += m_fragmentLeft + (m_bFirstFragment ? 0 : kHeaderBytes);
            m_bFirstFragment = false;
            if (m_recordCost > m_maxRecordBytes) {
                m_state = Result::TooLarge;
                m_record.clear();
                break;
            }
        }
        // Also run for an empty fragment, and when the header used up the input: zero bytes are
        // copied, and an empty last fragment still completes the record.
        const std::size_t take = std::min(m_fragmentLeft, size - consumed);
        m_record.append(data + consumed, take);
        consumed += take;
        m_fragmentLeft -= take;
        if (m_fragmentLeft == 0) {
            m_bInFragment = false;
            if (m_bLastFragment) m_state = Result::Record;
        }
    }
    return consumed;
}

std::string RpcRecordReader::TakeRecord()
{
    if (m_state != Result::Record) return {};
    std::string record;
    record.swap(m_record);
    m_state = Result::NeedMore;
    m_recordCost = 0;
    m_bFirstFragment = true;
    return record;
}

std::string FramedRecord(const std::string& body)
{
    const auto length = static_cast<std::uint32_t>(body.size()) | RpcRecordReader::kLastFragment;
    std::string framed;
    framed.reserve(RpcRecordReader::kHeaderBytes + body.size());
    framed.push_back(static_cast<char>(length >> 24));
    framed.push_back(static_cast<char>((length >> 16) & 0xFF));
    framed.push_back(static_cast<char>((length >> 8) & 0xFF));
    framed.push_back(static_cast<char>(length & 0xFF));
    framed += body;
    return framed;
}
