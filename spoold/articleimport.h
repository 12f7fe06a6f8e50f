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

class ArticleImporter
{
public:
    ArticleImporter(SpoolStore &store, ScoreRules &rules, ServerLog &log);

    struct Result
    {
        bool accepted = false;
        QByteArrayList stored; // "group number" for each copy stored
        QString reason;        // why nothing was stored
    };
    // `source` names the way the article came (for the log). `sync` flushes
    // each copy to disk before it becomes visible. Without `logRefusals` a
    // refusal is only reported in the result, for a caller that counts them.
    Result import(const QByteArray &article, const char *source, bool sync = true,
                  bool logRefusals = true);

private:
    SpoolStore &m_store;
    ScoreRules &m_rules;
    ServerLog &m_log;
};

} // namespace spoold
