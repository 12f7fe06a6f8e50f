#pragma once

// Articles that clients hand in are posted to the news server (POST), each on
// a connection of its own, since posts come from the call and import
// threads. A refusal (440, 441) is an article not accepted, with the
// server's reason.

#include "spoold/intake/articleimport.h"
#include "spoold/nntp/nntpsettings.h"

namespace spoold {
class ServerLog;
}

namespace spoold::nntp {

class NntpSource;

// The article with an address in its From line: a bare name ("From:
// Zedora", as the server's local articles have it) becomes
// "Zedora <address>"; a missing or empty From becomes the address alone.
QByteArray withAddressInFrom(const QByteArray &text, const QByteArray &address);

class NntpPoster : public ArticleIntake
{
public:
    NntpPoster(const Settings &settings, NntpSource &source, ServerLog &log);

    // Posts the article (POST); `sync` has no meaning for a news server.
    Result post(const QByteArray &article, const char *source, bool logRefusals = true);
    Result deliver(const QByteArray &article, const char *source, bool, bool logRefusals) override
    {
        return post(article, source, logRefusals);
    }

private:
    const Settings m_settings;
    NntpSource &m_source;
    ServerLog &m_log;
};

} // namespace spoold::nntp
