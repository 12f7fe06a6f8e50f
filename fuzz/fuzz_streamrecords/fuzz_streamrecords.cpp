// The article stream as the client reads it, on arbitrary bytes from the
// server: the reader must hand out ascending numbers of the range only,
// never more than a record may carry, and end. The input's first 9 bytes
// choose the part carried, the range and the size of the reads; the rest is
// what the server sends.

#include "connection/streamreader.h"
#include "platform/automation.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// What a socket would give: the bytes in reads of at most `chunk` bytes.
class BytesStream : public platform::ByteStream
{
public:
    BytesStream(const uint8_t *data, size_t size, size_t chunk)
        : m_data(data), m_size(size), m_chunk(chunk)
    {
    }
    qint64 read(char *out, qint64 size, QString &) override
    {
        const size_t n = std::min({size_t(size), m_chunk, m_size - m_at});
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
        return qint64(n);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_chunk;
    size_t m_at = 0;
};

int32_t int32At(const uint8_t *p)
{
    uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return int32_t(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    const auto part = streamformat::Part(data[0] % (streamformat::kLastPart + 1));
    const int32_t first = int32At(data + 1);
    const int32_t last = int32At(data + 5);
    const size_t chunk = size_t(data[0] >> 2) + 1;
    connection::StreamRequest request = connection::partStream(1, first, last, part);
    connection::RecordReader reader(std::make_unique<BytesStream>(data + 9, size - 9, chunk),
                                    request);
    connection::ArticleRecord record;
    int64_t previous = int64_t(first) - 1;
    for (;;) {
        try {
            if (!reader.next(record))
                break;
        } catch (const platform::AutomationError &error) {
            if (error.message().startsWith(QStringLiteral("org.freedesktop.DBus.Error.NoReply")))
                break; // the stream broke off
            // the error of one number: the stream goes on after it
            continue;
        }
        if (record.artNo <= previous || record.artNo > last ||
            record.text.size() > qsizetype(streamformat::kMaxRecordBytes))
            std::abort();
        previous = record.artNo;
    }
    return 0;
}
