#pragma once

// Writing the records of an article stream (see artstream.h) into the
// server's end of the socket, without ever blocking for longer than the stop
// check allows.

#include "artstream.h"

#include <QByteArray>

#include <atomic>

namespace spoold {

class RecordWriter
{
public:
    // Records are gathered up to this size before they are sent, so that
    // small articles do not cost a system call each; a larger text goes out
    // on its own.
    static constexpr qsizetype kBatchBytes = 64 * 1024;

    RecordWriter(int fd, const std::atomic_bool &stop);

    // Appends the header of a record to `batch`; the text follows it there.
    static void appendHeader(QByteArray &batch, qint64 number, ArtStreams::Status status,
                             quint32 length);

    // Each answers false once the reader is gone or the stream was stopped.
    bool add(qint64 number, ArtStreams::Status status, const QByteArray &bytes);
    // Sends records made elsewhere after those gathered here.
    bool addRecords(const QByteArray &records);
    // The records gathered so far, for a caller that appends whole records
    // itself; sendIfFull() then passes them on.
    QByteArray &batch() { return m_batch; }
    bool sendIfFull() { return m_batch.size() < kBatchBytes || flush(); }
    bool flush();

private:
    bool sendAll(const char *data, qsizetype size);

    int m_fd;
    const std::atomic_bool &m_stop;
    QByteArray m_batch;
};

} // namespace spoold
