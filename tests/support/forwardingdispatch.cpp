/*
 * Passes every automation call on to a target object and records or changes a few things on the
 * way. Series of calls and opened streams are written to a log, and streams of chosen methods can
 * be withheld so that the caller has to do without. The setters return the object itself and can
 * be chained; the log and the release flag they take are kept as pointers and must outlive it.
 */
#include "tests/support/forwardingdispatch.h"

using platform::Arguments;
using platform::Variant;

// Builds the line from left to right, with the reference mark before the value. A string argument
// gives NewsGrpOpen('misc'); quotes inside a string are not escaped.
std::string describe(const QString &method, const Arguments &args)
{
    std::string line = method.toStdString() + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        const platform::Argument &arg = args[i];
        if (i > 0)
            line += ", ";
        if (arg.byRef)
            line += "&";
        switch (arg.value.type()) {
        case Variant::Type::Empty:
            line += "<empty>";
            break;
        case Variant::Type::Bool:
            line += arg.value.toBool() ? "true" : "false";
            break;
        case Variant::Type::Int:
            line += std::to_string(arg.value.toInt());
            break;
        case Variant::Type::String:
            line += "'" + arg.value.toString().toStdString() + "'";
            break;
        }
    }
    return line + ")";
}

ForwardingDispatch::~ForwardingDispatch()
{
    // Runs before the members are destroyed, so the flag is set while an owned target still
    // exists.
    if (m_released)
        *m_released = true;
}

ForwardingDispatch &ForwardingDispatch::hideStreams(const QStringList &methods)
{
    // Adds to the methods hidden earlier, so several calls build up one set.
    m_hidden.unite(QSet<QString>(methods.begin(), methods.end()));
    return *this;
}

ForwardingDispatch &ForwardingDispatch::logTo(std::vector<std::string> &log)
{
    m_log = &log;
    return *this;
}

ForwardingDispatch &ForwardingDispatch::noteRelease(bool &released)
{
    m_released = &released;
    return *this;
}

Variant ForwardingDispatch::invoke(const QString &method, Arguments &args)
{
    // Single calls are not written to m_log; a test finds them in the target's own log, if it
    // keeps one.
    return m_target.invoke(method, args);
}

Variant ForwardingDispatch::invokeWithin(const QString &method, Arguments &args, int timeoutMs)
{
    return m_target.invokeWithin(method, args, timeoutMs);
}

void ForwardingDispatch::invokeSeries(const QString &method, int count,
                                      const std::function<Arguments(int)> &makeArgs,
                                      const std::function<bool(int, const Variant &)> &onResult,
                                      int window)
{
    // Written before the series runs, so the line stays even if the target throws. The number is
    // the count asked for, not how many results arrived.
    if (m_log)
        m_log->push_back(method.toStdString() + " x" + std::to_string(count));
    m_target.invokeSeries(method, count, makeArgs, onResult, window);
}

void ForwardingDispatch::invokeSeriesWritingBack(
    const QString &method, int count, const std::function<platform::Arguments(int)> &makeArgs,
    const WrittenBackResult &onResult, int window)
{
    // The same form as for a plain series, so the log does not tell the two apart.
    if (m_log)
        m_log->push_back(method.toStdString() + " x" + std::to_string(count));
    m_target.invokeSeriesWritingBack(method, count, makeArgs, onResult, window);
}

std::unique_ptr<platform::ByteStream> ForwardingDispatch::openStream(const QString &method,
                                                                     const Arguments &args)
{
    // The target is not asked at all, so it sees no attempt to open a hidden stream.
    if (m_hidden.contains(method))
        return nullptr;
    auto stream = m_target.openStream(method, args);
    // Logged only after the target has returned a stream; a refused one leaves no line.
    if (stream && m_log)
        m_log->push_back(describe(method, args));
    return stream;
}
