#pragma once

// Articles that clients hand in are posted to the news server (POST), each on
// a connection of its own, since posts come from the call and import
// threads. A refusal (440, 441) is an article not accepted, with the
// server's reason.

#include "spoold/intake/articleintake.h"
#include "spoold/nntp/nntpsettings.h"

#include <atomic>
#include <functional>

namespace spoold::log {
class ServerLog;
} // namespace spoold::log

namespace spoold::intake {

// The article with an address in its From line: a bare name ("From:
// Zedora", as the server's local articles have it) becomes
// "Zedora <address>"; a missing or empty From becomes the address alone.
QByteArray withAddressInFrom(const QByteArray &text, const QByteArray &address);

class NntpPoster : public ArticleIntake
{
public:
    // A post in progress ends once `stop` is set (the server is ending);
    // `posted` is called after each post, so that the source asks for
    // counts and marks again.
    NntpPoster(const nntp::Settings &settings, log::ServerLog &log, const std::atomic_bool &stop,
               std::function<void()> posted);

    // Posts the article (POST); `sync` has no meaning for a news server.
    Result post(const QByteArray &article, const char *source, bool logRefusals = true);
    Result deliver(const QByteArray &article, const char *source, bool, bool logRefusals) override
    {
        return post(article, source, logRefusals);
    }

private:
    const nntp::Settings m_settings;
    log::ServerLog &m_log;
    const std::atomic_bool &m_stop;
    std::function<void()> m_posted;
};

} // namespace spoold::intake
