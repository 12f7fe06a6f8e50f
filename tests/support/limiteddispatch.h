#pragma once

// A server's automation object with some of its streams hidden, as against
// a server that does not offer them: a walk through it falls back as it
// would there (whole texts instead of parts, every article instead of a
// search's candidates, pipelined calls instead of a stream). Tests and
// benchmarks compare such walks with those through the streams.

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
    std::unique_ptr<platform::ArticleStream> openArticleStream(int32_t handle, int32_t first,
                                                               int32_t last) override
    {
        return (m_offered & TextStreams) ? m_inner->openArticleStream(handle, first, last)
                                         : nullptr;
    }
    std::unique_ptr<platform::ArticleStream>
    openArticlePartStream(int32_t handle, int32_t first, int32_t last,
                          platform::ArticlePart part) override
    {
        return (m_offered & PartStreams) ? m_inner->openArticlePartStream(handle, first, last, part)
                                         : nullptr;
    }
    std::unique_ptr<platform::ArticleStream> openSearchStream(int32_t handle, int32_t first,
                                                              int32_t last,
                                                              const QByteArray &pattern,
                                                              int32_t scope) override
    {
        return (m_offered & SearchStreams)
                   ? m_inner->openSearchStream(handle, first, last, pattern, scope)
                   : nullptr;
    }

private:
    std::unique_ptr<platform::Dispatch> m_inner;
    int m_offered;
};
