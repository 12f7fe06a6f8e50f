#pragma once

// A server's automation object with some of its streams hidden, as against
// a server that does not offer them: a walk through it falls back as it
// would there (whole texts instead of parts, every article instead of a
// search's candidates, pipelined calls instead of a stream). Tests and
// benchmarks compare such walks with those through the streams.

#include "connection/streamreader.h"
#include "platform/automation.h"

#include <memory>

class LimitedDispatch : public platform::Dispatch
{
public:
    enum Streams
    {
        NoStreams = 0,
        TextStreams = 1,   // NewsArtStream
        PartStreams = 2,   // NewsArtStreamPart
        SearchStreams = 4, // NewsArtStreamSearch
    };

    LimitedDispatch(std::unique_ptr<platform::Dispatch> inner, int offered)
        : m_inner(std::move(inner)), m_offered(offered)
    {
    }

    platform::Variant invoke(const QString &method, platform::Arguments &args) override
    {
        return m_inner->invoke(method, args);
    }
    void invokeSeries(const QString &method, int count,
                      const std::function<platform::Arguments(int)> &makeArgs,
                      const std::function<bool(int, const platform::Variant &)> &onResult,
                      int window) override
    {
        m_inner->invokeSeries(method, count, makeArgs, onResult, window);
    }
    std::unique_ptr<platform::ByteStream> openStream(const QString &method,
                                                     const platform::Arguments &args) override
    {
        const int kind = method == connection::kTextStreamMethod     ? TextStreams
                         : method == connection::kPartStreamMethod   ? PartStreams
                         : method == connection::kSearchStreamMethod ? SearchStreams
                                                                     : NoStreams;
        return (m_offered & kind) ? m_inner->openStream(method, args) : nullptr;
    }

private:
    std::unique_ptr<platform::Dispatch> m_inner;
    int m_offered;
};
