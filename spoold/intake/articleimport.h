#pragma once

// Accepting an article into the spool: it goes into every known group of its
// Newsgroups header, under the group's next number, with the server's info
// header carrying the score that group's rules give and the receiving time.

#include "spoold/intake/articleintake.h"

#include <memory>

namespace spoold::rules {
class ScoreRules;
} // namespace spoold::rules

namespace spoold::store {
class SpoolStore;
} // namespace spoold::store

namespace spoold::intake {

class ArticleImporter : public ArticleIntake
{
public:
    ArticleImporter(store::SpoolStore &store, rules::ScoreRules &rules, log::ServerLog &log);

    // Stores the article in the spool (a batch of one).
    Result import(const QByteArray &article, const char *source, bool sync = true,
                  bool logRefusals = true);
    Result deliver(const QByteArray &article, const char *source, bool sync,
                   bool logRefusals) override
    {
        return import(article, source, sync, logRefusals);
    }
    // Articles written as they come and flushed to disk together, when
    // kBatchCopies copies wait or the first of them has waited kBatchDelayMs,
    // whichever comes first (and at flush()): an article counts as stored,
    // in its result and in the log, only once it is on disk.
    static constexpr int kBatchCopies = 256;
    static constexpr int kBatchDelayMs = 200;
    std::unique_ptr<Batch> batch(const char *source, bool logRefusals) override;

private:
    class SpoolBatch;

    store::SpoolStore &m_store;
    rules::ScoreRules &m_rules;
    log::ServerLog &m_log;
};

} // namespace spoold::intake
