#pragma once

// An in-process automation object for tests and benchmarks: scripted results
// per method, a log of every call with its arguments and passing mode, and
// injected failures. Calls may come from several threads (a search that
// reads its streams on several): they are answered one at a time.

#include "platform/automation.h"

#include <QHash>

#include <mutex>
#include <optional>

namespace platform {

class ScriptedDispatch : public Dispatch
{
public:
    struct Call
    {
        QString method;
        Arguments args;     // as the caller passed them, before any write-back
        int timeoutMs = -1; // what invokeWithin() allowed; -1 for invoke()
    };
    // Computes a method's result; may change by-reference arguments, which the
    // caller then sees written back (changes to by-value ones stay here).
    using Handler = std::function<Variant(Arguments &args)>;

    // Scripts `method`. A method without a handler raises "Unknown name."
    void on(const QString &method, const Handler &handler);
    // Scripts `method` to answer `result` whatever its arguments.
    void answer(const QString &method, const Variant &result);

    // Call number `callIndex` (0-based, counting every call) raises
    // AutomationError(message); the calls around it work.
    void failAt(int callIndex, const QString &message);
    // From call number `callIndex` on, every call fails as with a server that
    // has gone away.
    void goneFrom(int callIndex);

    const std::vector<Call> &log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // The method names of the log, in order.
    QStringList methods() const;

    Variant invoke(const QString &method, Arguments &args) override;
    Variant invokeWithin(const QString &method, Arguments &args, int timeoutMs) override;

    // The streams of whole texts and of parts (NewsArtStream(handle, first,
    // last), NewsArtStreamPart(handle, first, last, part)) in the server's
    // record layout, so that tests read them with the client's own reader.
    // Each record's text is a call NewsArtText(&handle, number) of this
    // object, made when the reader comes to the record, logged and failing as
    // such; the opening itself is not logged. Null for other methods, as
    // from a server that does not know them, and after offerStreams(false).
    std::unique_ptr<ByteStream> openStream(const QString &method, const Arguments &args) override;
    void offerStreams(bool offered) { m_offerStreams = offered; }
    // Null for NewsArtStreamPart after offerPartStreams(false), as from a
    // server that streams whole texts only.
    void offerPartStreams(bool offered) { m_offerPartStreams = offered; }

    static QString goneMessage();

private:
    // Held for each call, its handler included.
    std::recursive_mutex m_lock;
    QHash<QString, Handler> m_handlers;
    std::vector<Call> m_log;
    QHash<int, QString> m_failures;
    std::optional<int> m_goneFrom;
    bool m_offerStreams = true;
    bool m_offerPartStreams = true;
};

} // namespace platform
