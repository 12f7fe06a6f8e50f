#pragma once

// Accepting an article into the spool: it goes into every known group of its
// Newsgroups header, under the group's next number, with the server's info
// header carrying the score that group's rules give and the receiving time.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace spoold {

class ScoreRules;
class ServerLog;
class SpoolStore;

// Where articles that clients hand in go: imported into the spool
// (ArticleImporter), or posted to a news server (nntp::NntpPoster).
class ArticleIntake
{
public:
    virtual ~ArticleIntake() = default;

    struct Result
    {
        bool accepted = false;
        QByteArrayList stored; // "group number" for each copy stored
        QString reason;        // why nothing was stored
    };
    // `source` names the way the article came (for the log). `sync` flushes
    // each copy to disk before it becomes visible. Without `logRefusals` a
    // refusal is only reported in the result, for a caller that counts them.
    virtual Result deliver(const QByteArray &article, const char *source, bool sync = true,
                           bool logRefusals = true) = 0;

protected:
    // The refusal of `article` for `reason`, told to the debug log and, with
    // `logRefusals`, to the server's log under `unit`.
    static Result refusal(ServerLog &log, const char *unit, const QByteArray &article,
                          const char *source, const QString &reason, bool logRefusals);
};

class ArticleImporter : public ArticleIntake
{
public:
    ArticleImporter(SpoolStore &store, ScoreRules &rules, ServerLog &log);

    // Stores the article in the spool.
    Result import(const QByteArray &article, const char *source, bool sync = true,
                  bool logRefusals = true);
    Result deliver(const QByteArray &article, const char *source, bool sync,
                   bool logRefusals) override
    {
        return import(article, source, sync, logRefusals);
    }

private:
    SpoolStore &m_store;
    ScoreRules &m_rules;
    ServerLog &m_log;
};

} // namespace spoold
