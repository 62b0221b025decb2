// Record marking of ONC RPC over TCP: a record (one call or one reply) travels as fragments,
// each after a 4-byte big-endian header whose top bit marks the record's last fragment and
// whose other 31 bits give the fragment's length. The reader takes a TCP byte stream in
// whatever pieces it arrives and gives whole records, holding at most a record's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class RpcRecordReader {
public:
    static constexpr std::size_t kHeaderBytes = 4;
    static constexpr std::uint32_t kLastFragment = 0x80000000u;

    // A record whose bytes (its fragments' bodies, and the headers of every fragment after the
    // first, so that a stream of empty fragments is bounded too) pass `maxRecordBytes` is too
    // large: the peer is to be dropped.
    explicit RpcRecordReader(std::size_t maxRecordBytes);

    enum class Result {
        NeedMore,  // no whole record yet
        Record,    // TakeRecord() gives the next record
        TooLarge,  // the record under way passes the limit; nothing more is read
    };

    // Feeds received bytes; returns how many were consumed. It stops after a complete record
    // (the rest is to be fed again after TakeRecord) and consumes nothing once too large.
    std::size_t Feed(const char* data, std::size_t size);
    Result State() const { return m_state; }
    // The body of the complete record (its fragments joined); the reader then waits for the next.
    std::string TakeRecord();

private:
    std::size_t m_maxRecordBytes;
    Result m_state = Result::NeedMore;
    unsigned char m_header[kHeaderBytes] = {};
    std::size_t m_headerHeld = 0;       // bytes of the next fragment header received so far
    std::size_t m_fragmentLeft = 0;     // bytes of the current fragment still to come
    bool m_bInFragment = false;         // a header has been read and its body is under way
    bool m_bLastFragment = false;
    std::size_t m_recordCost = 0;       // what the record under way counts against the limit
    bool m_bFirstFragment = true;
    std::string m_record;
};

// `body` as one record of a single, last fragment.
std::string FramedRecord(const std::string& body);
