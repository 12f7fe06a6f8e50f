#pragma once

// Splits what an import job reads from a file descriptor into articles:
//  - a news batch: records "#! rnews <size>" followed by <size> bytes;
//  - an mbox file: messages starting at lines "From ...", quoted ">From" lines
//    unquoted once (mboxrd);
//  - anything else: one article.
// The input is read as it arrives (it may be a pipe), so an import can be
// stopped at any time; an article is only handed out once it is complete.
// Line ends are turned into CR LF.

#include <QByteArray>

#include <QDeadlineTimer>
#include <atomic>

#include <chrono>
#include <functional>

namespace spoold::intake {

class ImportSplitter
{
public:
    // Does not take `fd` over; `stop` ends reading at the next poll, and so
    // does an input that delivers nothing for `idleTimeout` (a pipe whose
    // writer stays open would otherwise hold the reader for ever).
    // One import reads at most `maxTotal` bytes and for at most
    // `maxDuration`: an input that never ends (a writer that streams for
    // ever, or trickles a byte now and then) is stopped there.
    static constexpr qint64 kMaxImportBytes = qint64(64) << 30;
    static constexpr std::chrono::hours kMaxImportDuration{6};

    ImportSplitter(int fd, const std::atomic_bool &stop, qint64 maxArticleSize,
                   std::chrono::milliseconds idleTimeout = std::chrono::seconds(30),
                   qint64 maxTotal = kMaxImportBytes,
                   std::chrono::milliseconds maxDuration = kMaxImportDuration);

    enum class Status
    {
        Article,   // *article holds the next article
        Oversize,  // an article over the size limit was skipped
        End,       // the input is exhausted
        Stopped,   // reading was stopped or failed; an unfinished article was dropped
        Malformed, // the batch framing is broken; nothing more is read
    };
    Status next(QByteArray *article);
    // Called while the input delivers nothing for a moment (a fifth of a
    // second), e.g. to flush what was read so far.
    void setOnIdle(std::function<void()> onIdle) { m_onIdle = std::move(onIdle); }
    // After Stopped: whether reading ended because nothing arrived in time.
    bool timedOut() const { return m_timedOut; }
    // After Stopped: whether reading ended at the size limit of an import.
    bool overLimit() const { return m_overLimit; }
    // After Stopped: whether reading ended at the time limit of an import.
    bool outOfTime() const { return m_outOfTime; }

private:
    enum class Format
    {
        Unknown,
        Batch,
        Mbox,
        Single
    };

    bool fill();
    bool readLine(QByteArray *line);
    bool skipOrRead(qint64 size, QByteArray *out);
    Status nextBatch(QByteArray *article);
    Status nextMbox(QByteArray *article);
    Status nextSingle(QByteArray *article);

    int m_fd;
    const std::atomic_bool &m_stop;
    qint64 m_max;
    std::chrono::milliseconds m_idleTimeout;
    Format m_format = Format::Unknown;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_timedOut = false;
    qint64 m_maxTotal;
    qint64 m_total = 0;
    bool m_overLimit = false;
    QDeadlineTimer m_end;
    bool m_outOfTime = false;
    QByteArray m_pendingLine; // the "From " line that began the next message
    std::function<void()> m_onIdle;
};

} // namespace spoold::intake
