#pragma once

// The reading end of a server's article stream (methods NewsArtStream,
// NewsArtStreamPart and NewsArtStreamSearch): one record per article number or
// per run of numbers a search passed over, in ascending order, laid out as
// streamformat/articlestream.h says. Records are taken from a buffer filled
// by large reads, so a walk pays well under a system call per article.

#include "platform/automation.h"

#include <vector>

namespace platform {

class SocketArticleStream final : public ArticleStream
{
public:
    // Takes over `fd`. Waits at most `timeoutMs` for each piece of data.
    SocketArticleStream(int fd, int32_t first, int32_t last, int timeoutMs);
    ~SocketArticleStream() override;

    SocketArticleStream(const SocketArticleStream &) = delete;
    SocketArticleStream &operator=(const SocketArticleStream &) = delete;

    using ArticleStream::next;
    bool next(int32_t &artNo, QByteArray &text, bool &held) override;
    bool nextSize(int32_t &artNo, int64_t &length, bool &held) override;
    int64_t passedOver() const override { return m_passedOver; }

private:
    // Reads the next record into `bytes`; false after the last number.
    // Raises the error of a TooLarge record.
    bool nextRecord(int32_t &artNo, QByteArray &bytes, uint8_t &status);
    // Reads until at least `count` bytes are buffered; raises on end or timeout.
    void fill(size_t count);
    // Reads exactly `size` bytes to `out`, past the buffer.
    void readDirect(char *out, size_t size);
    // Waits for data and reads what comes; 0 at the end of the stream.
    size_t readSome(char *out, size_t size);
    [[noreturn]] void broken(const QString &reason) const;

    int m_fd;
    int64_t m_next;
    int64_t m_last;
    int64_t m_passedOver = 0;
    int m_timeoutMs;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    QByteArray m_sizeRecord; // the bytes of the last record nextSize() read
};

} // namespace platform
