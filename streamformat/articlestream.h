#pragma once

// The records of an article stream (method NewsArtStream), as the server
// writes them and the client reads them: one record per article number of
// the range, in ascending order,
//
//   uint32 number, uint8 status, uint32 length (little-endian), length bytes
//
// status Article: the bytes are the article's text; NoArticle: there is no
// article under the number (length 0); TooLarge: the article is over the
// server's size limit, the bytes being the message that NewsArtText's error
// reply gives for it. The server closes its end after the last record; a
// reader that receives fewer records than numbers knows the stream broke off.
//
// Both ends include this header, so the layout is written down once. It uses
// nothing but the standard library, so either end may take it without
// linking anything.

#include <cstddef>
#include <cstdint>

namespace streamformat {

// Raised when the layout or the meaning of a record changes, so that a
// writer and a reader built from different sources can tell.
constexpr int kFormatVersion = 2;

enum Status : std::uint8_t
{
    Article = 0,
    NoArticle = 1,
    TooLarge = 2,
    // Only in a search stream (NewsArtStreamSearch): the numbers after the
    // previous record up to and including this record's number hold no
    // article that can match, and are not sent (length 0).
    PassedOver = 4
};
constexpr std::uint8_t kLastStatus = PassedOver;

constexpr std::size_t kRecordHeaderSize = 9;
constexpr std::size_t kStatusOffset = 4;
constexpr std::size_t kLengthOffset = 5;

// No record of a sound server comes near this (articles are limited to a few
// MiB); a reader takes a larger length for a garbled stream.
constexpr std::uint32_t kMaxRecordBytes = 64 * 1024 * 1024;

struct RecordHeader
{
    std::uint32_t number = 0;
    std::uint8_t status = Article;
    std::uint32_t length = 0;
};

inline void putLittleEndian(std::uint32_t value, char *out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xff);
}

inline std::uint32_t getLittleEndian(const char *in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(in[i])) << (8 * i);
    return value;
}

// Writes the kRecordHeaderSize bytes of a record's header to `out`.
inline void writeHeader(const RecordHeader &header, char *out)
{
    putLittleEndian(header.number, out);
    out[kStatusOffset] = char(header.status);
    putLittleEndian(header.length, out + kLengthOffset);
}

// Reads the header at `in`, which holds at least kRecordHeaderSize bytes.
inline RecordHeader readHeader(const char *in)
{
    return RecordHeader{getLittleEndian(in), std::uint8_t(in[kStatusOffset]),
                        getLittleEndian(in + kLengthOffset)};
}

// Whether a header can be a record of a sound server; anything else means
// the stream is garbled.
inline bool isPlausible(const RecordHeader &header)
{
    return header.status <= kLastStatus && header.status != 3 && header.length <= kMaxRecordBytes &&
           (header.status != PassedOver || header.length == 0);
}

} // namespace streamformat
