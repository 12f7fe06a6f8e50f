#pragma once

// The records of an article stream (methods NewsArtStream, NewsArtStreamPart
// and NewsArtStreamSearch), as the server writes them and the client reads them:
// one record per article number of the range, in ascending order,
//
//   uint32 number, uint8 status, uint32 length (little-endian), length bytes
//
// status Article: the bytes are the article's text, or the part of it the
// stream was asked for (see Part, and partOf() for a search); NoArticle:
// there is no article under the number (length 0); TooLarge: the article is
// over the server's size limit, the bytes being the message that
// NewsArtText's error reply gives for it; Size: in a stream of sizes, 4 bytes
// holding the length of the article's text (uint32, little-endian);
// PassedOver: see there. The server closes its end after the last record; a
// reader that receives fewer records than numbers knows the stream broke off.
//
// Both ends include this header, so the layout is written down once. It uses
// nothing but the standard library, so either end may take it without
// linking anything.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace streamformat {

// Raised when the layout or the meaning of a record changes, so that a
// writer and a reader built from different sources can tell.
constexpr int kFormatVersion = 2;

enum Status : std::uint8_t
{
    Article = 0,
    NoArticle = 1,
    TooLarge = 2,
    Size = 3,
    // The numbers after the previous record up to and including this
    // record's number hold no article that can match, and are not sent
    // (length 0): in a search stream (NewsArtStreamSearch), and in any stream
    // over a range far wider than its group's files, where they hold no
    // article at all.
    PassedOver = 4
};
constexpr std::uint8_t kLastStatus = PassedOver;

// What a stream carries of each article (NewsArtStreamPart's "part").
enum Part : std::uint8_t
{
    WholeText = 0,
    HeaderPart = 1, // the text up to and including the empty line, see headerPartLength()
    SizeOnly = 2    // Size records instead of the texts
};
constexpr std::uint8_t kLastPart = SizeOnly;

// What part of each article a search looks at (NewsArtStreamSearch's
// "scope"); the values are those on the wire.
enum class Scope : std::uint8_t
{
    HeaderAndBody = 0, // the whole text
    HeaderOnly = 1,    // the text before the first CR LF CR LF, nothing without one
    BodyOnly = 2,      // the text from that CR LF CR LF on, all of it without one
};
constexpr std::uint8_t kLastScope = 2;

// What a search stream in `scope` carries of each article it sends: for the
// header, the header part, which holds all that a search of the header
// reads (its text before the empty line, and none without one, as in the
// whole text); else the whole text.
constexpr Part partOf(Scope scope)
{
    return scope == Scope::HeaderOnly ? HeaderPart : WholeText;
}

// The payload of a Size record.
constexpr std::uint32_t kSizeLength = 4;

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
    return header.status <= kLastStatus && header.length <= kMaxRecordBytes &&
           (header.status != Size || header.length == kSizeLength) &&
           (header.status != PassedOver || header.length == 0);
}

// Where the first CR LF CR LF of `text` that starts at or after `from` ends
// (the offset after it), or npos. A reader of blocks passes the length it
// searched before, less three, so that a separator across blocks is found.
inline std::size_t headerEndFrom(std::string_view text, std::size_t from)
{
    // memmem: the C library's search, many times quicker over a header than
    // a search a byte at a time.
    if (from >= text.size())
        return std::string_view::npos;
    const void *at = ::memmem(text.data() + from, text.size() - from, "\r\n\r\n", 4);
    return at ? std::size_t(static_cast<const char *>(at) - text.data()) + 4
              : std::string_view::npos;
}

// The length of the header part of an article's text: up to and including
// the empty line that ends the header. A text without one is all header
// part: whatever a client reads out of the header (nothing, as it has no
// empty line) stays the same, and an article stays apart from an empty one.
inline std::size_t headerPartLength(std::string_view text)
{
    const std::size_t end = headerEndFrom(text, 0);
    return end == std::string_view::npos ? text.size() : end;
}

} // namespace streamformat
