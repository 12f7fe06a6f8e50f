#pragma once

// An automation object that hands everything on to another one, with hooks
// for what a test or a benchmark wants to change or see on the way:
// - streams hidden by method, as by a server that does not offer them, so
//   that a walk falls back as it would there (whole texts instead of parts,
//   every article instead of a search's candidates, calls instead of a
//   stream), to compare such walks with those through the streams;
// - a log of the series of calls and of the streams opened;
// - a note when the connection object lets go of it.

#include "platform/automation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

// One call as a readable line: method(arg, &arg, ...), '&' marking an
// argument passed by reference, strings quoted.
std::string describe(const QString &method, const platform::Arguments &args);

class ForwardingDispatch final : public platform::Dispatch
{
public:
    // Hands on to `target`, which the caller keeps, so that what it records
    // outlives the connection object.
    explicit ForwardingDispatch(platform::Dispatch &target) : m_target(target) {}
    explicit ForwardingDispatch(std::unique_ptr<platform::Dispatch> target)
        : m_owned(std::move(target)), m_target(*m_owned)
    {
    }
    ~ForwardingDispatch() override;

    ForwardingDispatch(const ForwardingDispatch &) = delete;
    ForwardingDispatch &operator=(const ForwardingDispatch &) = delete;

    // Offers no stream of these methods.
    ForwardingDispatch &hideStreams(const QStringList &methods);
    // Appends a line to `log` for every series of calls ("NewsArtText x4")
    // and every stream opened, as describe() writes the call that opened it.
    ForwardingDispatch &logTo(std::vector<std::string> &log);
    // Sets `released` when this object is destroyed.
    ForwardingDispatch &noteRelease(bool &released);

    platform::Variant invoke(const QString &method, platform::Arguments &args) override;
    platform::Variant invokeWithin(const QString &method, platform::Arguments &args,
                                   int timeoutMs) override;
    void invokeSeries(const QString &method, int count,
                      const std::function<platform::Arguments(int)> &makeArgs,
                      const std::function<bool(int, const platform::Variant &)> &onResult,
                      int window) override;
    void invokeSeriesWritingBack(const QString &method, int count,
                                 const std::function<platform::Arguments(int)> &makeArgs,
                                 const WrittenBackResult &onResult, int window) override;
    std::unique_ptr<platform::ByteStream> openStream(const QString &method,
                                                     const platform::Arguments &args) override;

private:
    std::unique_ptr<platform::Dispatch> m_owned;
    platform::Dispatch &m_target;
    QSet<QString> m_hidden;
    std::vector<std::string> *m_log = nullptr;
    bool *m_released = nullptr;
};
