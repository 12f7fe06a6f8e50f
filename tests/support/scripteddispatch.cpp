/*
 * Answers automation calls in process from a table of handlers. Every call goes through invoke(),
 * which logs it, applies injected failures, runs the handler and writes by-reference arguments
 * back. The streams add no data source of their own: each step is another invoke() call, so it
 * takes a call number and can fail like the rest. The length of the log is the call counter, so
 * clearing the log restarts the numbering.
 */
#include "tests/support/scripteddispatch.h"

#include "streamformat/articlestream.h"

#include <QStringList>

namespace platform {

namespace {

// Holds a plain reference to the dispatch object, which must outlive the stream.
class CallingArticleStream final : public ArticleStream
{
public:
    CallingArticleStream(Dispatch &server, int32_t handle, int32_t first, int32_t last,
                         ArticlePart part = ArticlePart::Text)
        : m_server(server), m_handle(handle), m_next(first), m_last(last), m_part(part)
    {
    }

    // A scripted group holds an article where its text is not empty, as the
    // server's stream tells. A header part is cut from the text as the
    // server cuts it; a size is the text's length (nextSize()).
    bool next(int32_t &artNo, QByteArray &text, bool &held) override
    {
        if (m_next > m_last)
            return false;
        artNo = int32_t(m_next++);
        Arguments args{Argument::byReference(m_handle), Argument::byValue(artNo)};
        text = m_server.invoke(QStringLiteral("NewsArtText"), args).toString();
        // Decided on the whole text, before the header cut, so an article whose header part is
        // empty still counts as held.
        held = !text.isEmpty();
        if (m_part == ArticlePart::Header)
            text.truncate(
                qsizetype(streamformat::headerPartLength({text.constData(), size_t(text.size())})));
        return true;
    }

private:
    Dispatch &m_server;
    int32_t m_handle;
    // 64 bits wide, so stepping past a last number of 2147483647 does not overflow and the loop
    // ends.
    int64_t m_next;
    int64_t m_last;
    ArticlePart m_part;
};

} // namespace

void ScriptedDispatch::on(const QString &method, Handler handler)
{
    // A second handler for the same method replaces the first.
    m_handlers.insert(method, std::move(handler));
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
    // Taken before the call, since invoke() appends the entry there. An index stays valid even if
    // a handler makes further calls and the log reallocates.
    const size_t index = m_log.size();
    try {
        const Variant result = invoke(method, args);
        m_log[index].timeoutMs = timeoutMs;
        return result;
    } catch (...) {
        // A failed call is logged too, so its timeout is recorded before the exception goes on.
        // The limit is only noted, not enforced.
        m_log[index].timeoutMs = timeoutMs;
        throw;
    }
}

Variant ScriptedDispatch::invoke(const QString &method, Arguments &args)
{
    const int index = int(m_log.size());
    // Logged before any failure is raised, so failed calls also use up a number.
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
    const Variant result = (*handler)(seen);
    // Reached only when the handler did not throw, so a failed call leaves the caller's arguments
    // unchanged. Both sizes bound the loop because a handler may resize its copy.
    for (size_t i = 0; i < args.size() && i < seen.size(); ++i) {
        if (args[i].byRef)
            args[i].value = seen[i].value;
    }
    return result;
}

std::unique_ptr<ArticleStream> ScriptedDispatch::openArticleStream(int32_t handle, int32_t first,
                                                                   int32_t last)
{
    if (!m_offerStreams)
        return nullptr;
    return std::make_unique<CallingArticleStream>(*this, handle, first, last);
}

std::unique_ptr<ArticleStream> ScriptedDispatch::openArticlePartStream(int32_t handle,
                                                                       int32_t first, int32_t last,
                                                                       ArticlePart part)
{
    if (!m_offerStreams || !m_offerPartStreams)
        return nullptr;
    return std::make_unique<CallingArticleStream>(*this, handle, first, last, part);
}

} // namespace platform
