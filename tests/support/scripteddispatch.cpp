#include "tests/support/scripteddispatch.h"

#include "streamformat/articlestream.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Records made one at a time, each when the reader has taken the one before:
// a walk that ends early has made only the calls of the records it read.
class CallingRecordStream final : public ByteStream
{
public:
    CallingRecordStream(Dispatch &server, int32_t handle, int32_t first, int32_t last,
                        streamformat::Part part)
        : m_server(server), m_handle(handle), m_next(first), m_last(last), m_part(part)
    {
    }

    qint64 read(char *out, qint64 size, QString &) override
    {
        if (m_sent == m_record.size()) {
            if (m_next > m_last)
                return 0;
            makeRecord(int32_t(m_next++));
        }
        const qint64 n = std::min<qint64>(size, m_record.size() - m_sent);
        std::memcpy(out, m_record.constData() + m_sent, size_t(n));
        m_sent += n;
        return n;
    }

private:
    // A scripted group holds an article where its text is not empty, as the
    // server's stream tells. A header part is cut from the text as the
    // server cuts it; a size is the text's length.
    void makeRecord(int32_t artNo)
    {
        Arguments args{Argument::byReference(m_handle), Argument::byValue(artNo)};
        QByteArray text = m_server.invoke(QStringLiteral("NewsArtText"), args).toString();
        streamformat::Status status =
            text.isEmpty() ? streamformat::NoArticle : streamformat::Article;
        if (status == streamformat::Article && m_part == streamformat::HeaderPart) {
            text.truncate(
                qsizetype(streamformat::headerPartLength({text.constData(), size_t(text.size())})));
        } else if (status == streamformat::Article && m_part == streamformat::SizeOnly) {
            char length[streamformat::kSizeLength];
            streamformat::putLittleEndian(quint32(text.size()), length);
            text = QByteArray(length, sizeof length);
            status = streamformat::Size;
        }
        m_record.resize(qsizetype(streamformat::kRecordHeaderSize));
        streamformat::writeHeader({quint32(artNo), status, quint32(text.size())}, m_record.data());
        m_record += text;
        m_sent = 0;
    }

    Dispatch &m_server;
    int32_t m_handle;
    int64_t m_next;
    int64_t m_last;
    streamformat::Part m_part;
    QByteArray m_record; // the record being read
    qsizetype m_sent = 0;
};

} // namespace

void ScriptedDispatch::on(const QString &method, const Handler &handler)
{
    m_handlers.insert(method, handler);
}

void ScriptedDispatch::answer(const QString &method, const Variant &result)
{
    on(method, [result](Arguments &) { return result; });
}

void ScriptedDispatch::failAt(int callIndex, const QString &message)
{
    // The index is compared with the log's length: after 3 logged calls, failAt(3) hits the next
    // one. The entry stays, so it strikes again if the log is cleared and the count returns to 3.
    m_failures.insert(callIndex, message);
}

void ScriptedDispatch::goneFrom(int callIndex)
{
    m_goneFrom = callIndex;
}

QStringList ScriptedDispatch::methods() const
{
    QStringList names;
    for (const Call &call : m_log)
        names << call.method;
    return names;
}

QString ScriptedDispatch::goneMessage()
{
    return QStringLiteral("org.freedesktop.DBus.Error.NoReply: the server has gone away");
}

Variant ScriptedDispatch::invokeWithin(const QString &method, Arguments &args, int timeoutMs)
{
    const std::lock_guard lock(m_lock);
    const size_t index = m_log.size();
    try {
        Variant result = invoke(method, args);
        m_log[index].timeoutMs = timeoutMs;
        return result;
    } catch (...) {
        m_log[index].timeoutMs = timeoutMs;
        throw;
    }
}

Variant ScriptedDispatch::invoke(const QString &method, Arguments &args)
{
    const std::lock_guard lock(m_lock);
    const int index = int(m_log.size());
    m_log.push_back({method, args});
    if (m_goneFrom && index >= *m_goneFrom)
        throw AutomationError(goneMessage(), true);
    if (auto failure = m_failures.constFind(index); failure != m_failures.constEnd())
        throw AutomationError(*failure);
    auto handler = m_handlers.constFind(method);
    if (handler == m_handlers.constEnd())
        throw AutomationError(QStringLiteral("Unknown name: %1").arg(method));
    // The handler works on a copy: only what the caller passed by reference
    // comes back changed, as with a real server.
    Arguments seen = args;
    Variant result = (*handler)(seen);
    for (size_t i = 0; i < args.size() && i < seen.size(); ++i) {
        if (args[i].byRef)
            args[i].value = seen[i].value;
    }
    return result;
}

std::unique_ptr<ByteStream> ScriptedDispatch::openStream(const QString &method,
                                                         const Arguments &args)
{
    const bool whole = method == QLatin1String("NewsArtStream") && args.size() == 3;
    const bool part = method == QLatin1String("NewsArtStreamPart") && args.size() == 4;
    if (!m_offerStreams || !(whole || (part && m_offerPartStreams)))
        return nullptr;
    return std::make_unique<CallingRecordStream>(
        *this, args[0].value.toInt(), args[1].value.toInt(), args[2].value.toInt(),
        whole ? streamformat::WholeText : streamformat::Part(args[3].value.toInt()));
}

} // namespace platform
