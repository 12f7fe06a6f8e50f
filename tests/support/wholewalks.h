#pragma once

// A server's automation object without its search streams: every search
// through it walks every article, as against a server that keeps no index.
// Tests and benchmarks compare searches through the index with it.

#include "platform/automation.h"

#include <memory>

class WholeWalks : public platform::Dispatch
{
public:
    explicit WholeWalks(std::unique_ptr<platform::Dispatch> inner) : m_inner(std::move(inner)) {}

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
        return m_inner->openArticleStream(handle, first, last);
    }

private:
    std::unique_ptr<platform::Dispatch> m_inner;
};
