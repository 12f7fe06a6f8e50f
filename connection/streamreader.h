#pragma once

// The server's article streams: the methods that open them (NewsArtStream,
// NewsArtStreamPart and NewsArtStreamSearch) and the reader of their records,
// one per article number or per run of numbers a search passed over, in
// ascending order, laid out as streamformat/articlestream.h says. Records are
// taken from a buffer filled by large reads, so a walk pays well under a
// system call per article.

#include "platform/automation.h"
#include "streamformat/articlestream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace connection {

inline constexpr QLatin1StringView kTextStreamMethod{"NewsArtStream"};
inline constexpr QLatin1StringView kPartStreamMethod{"NewsArtStreamPart"};
inline constexpr QLatin1StringView kSearchStreamMethod{"NewsArtStreamSearch"};

// A stream to ask the server for: the method with its arguments, the range of
// numbers it covers and what its records carry of each article.
struct StreamRequest
{
    QString method;
    platform::Arguments args;
    int32_t first = 0;
    int32_t last = 0;
    streamformat::Part carries = streamformat::WholeText;
};

// The whole texts of first..last of the group open under `handle`, as
// NewsArtText answers them.
StreamRequest textStream(int32_t handle, int32_t first, int32_t last);
// `part` of each text of first..last.
StreamRequest partStream(int32_t handle, int32_t first, int32_t last, streamformat::Part part);
// first..last for a search of `pattern` (the bytes the matcher compiles) in
// `scope`: the server may pass over numbers whose articles cannot match, and
// sends of the others what the scope reads (streamformat::partOf), or more.
StreamRequest searchStream(int32_t handle, int32_t first, int32_t last, const QByteArray &pattern,
                           streamformat::Scope scope);

// How the error of an article over the server's size limit begins, as
// NewsArtText's error reply names it.
inline constexpr QLatin1StringView kTooLargeError{"Corvane.App.Error.TooLarge: "};

// One article of a stream.
struct ArticleRecord
{
    int32_t artNo = 0;
    // What the stream carries of the text; empty where the group holds no
    // article and in a stream of sizes.
    QByteArray text;
    // The length of the whole text in a stream of sizes, else that of `text`.
    int64_t length = 0;
    // False where the server said that the number holds no article.
    bool held = false;
};

class RecordReader
{
public:
    // Reads the records of `request`'s range from `stream`.
    RecordReader(std::unique_ptr<platform::ByteStream> stream, const StreamRequest &request);

    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // The next article of the range; false after the last number. Raises
    // AutomationError where NewsArtText would fail for the number (with the
    // same message), or when the stream breaks off (the server ended or
    // closed it, or sent nothing in time).
    bool next(ArticleRecord &record);
    // How many numbers a search stream has passed over so far, as holding
    // no article that the search can match; next() does not hand them out.
    int64_t passedOver() const { return m_passedOver; }

private:
    // Reads until at least `count` bytes are buffered; raises on end or timeout.
    void fill(size_t count);
    // Reads exactly `size` bytes to `out`, past the buffer.
    void readDirect(char *out, size_t size);
    // Waits for data and reads what comes; 0 at the end of the stream.
    size_t readSome(char *out, size_t size);
    [[noreturn]] void broken(const QString &reason) const;

    std::unique_ptr<platform::ByteStream> m_stream;
    int64_t m_next;
    int64_t m_last;
    streamformat::Part m_carries;
    int64_t m_passedOver = 0;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
};

// Opens the stream `request` names; null when the server offers none (it does
// not know the method, or the connection cannot carry a stream).
std::unique_ptr<RecordReader> openRecords(platform::Dispatch &server, const StreamRequest &request);

// Cuts `record`'s text to `part` where it carries more: a header part from a
// whole text, up to and including its first empty line.
void keepPart(ArticleRecord &record, streamformat::Part part);

// A walk's stream: opened on the connection's thread, it may then be read on
// any one thread, as it makes no call. It hands each article the part the
// walk asked for (a header part is cut from a whole text where the stream
// carries more) and counts the numbers passed over in walk order.
class StreamWalk
{
public:
    using Visitor = std::function<bool(const ArticleRecord &record)>;
    using PassedOverCounter = std::function<bool(int64_t count)>;
    using TooLarge = std::function<void(const QString &message)>;

    StreamWalk(std::unique_ptr<RecordReader> reader, streamformat::Part part);

    // Reads the stream to its end: `visit` gets every article, `passedOver`
    // (when set) the numbers passed over before each article and once more
    // at the end. False as soon as either answers false. Raises what
    // RecordReader::next raises, except that with `tooLarge` set an article
    // over the server's size limit is passed over and `tooLarge` gets the
    // server's message.
    bool run(const Visitor &visit, const PassedOverCounter &passedOver = {},
             const TooLarge &tooLarge = {});

private:
    std::unique_ptr<RecordReader> m_reader;
    streamformat::Part m_part;
};

} // namespace connection
