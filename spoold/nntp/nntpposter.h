#pragma once

// Articles that clients hand in are posted to the news server (POST), each on
// a connection of its own, since posts come from the call and import
// threads. A refusal (440, 441) is an article not accepted, with the
// server's reason.

#include "articleimport.h"
#include "nntpsettings.h"

namespace spoold {
class ServerLog;
}

namespace spoold::nntp {

class NntpSource;

class NntpPoster : public ArticleIntake
{
public:
    NntpPoster(const Settings &settings, NntpSource &source, ServerLog &log);

    Result import(const QByteArray &article, const char *source, bool sync = true,
                  bool logRefusals = true) override;

private:
    const Settings m_settings;
    NntpSource &m_source;
    ServerLog &m_log;
};

} // namespace spoold::nntp
