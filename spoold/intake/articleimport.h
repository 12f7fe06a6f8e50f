#pragma once

// Accepting an article into the spool: it goes into every known group of its
// Newsgroups header, under the group's next number, with the server's info
// header carrying the score that group's rules give and the receiving time.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>
#include <memory>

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

    // Articles handed in one after another whose results may come later, so
    // that an intake can make several final at once (the importer flushes a
    // batch to disk in one go).
    class Batch
    {
    public:
        using Done = std::function<void(const Result &)>;
        virtual ~Batch() = default;
        // `done` gets the article's result, at once or from a later add() or flush().
        virtual void add(const QByteArray &article, Done done) = 0;
        // Makes everything added final: every `done` has been called.
        virtual void flush() {}
    };
    // A batch for articles from `source`, flushed to disk as deliver() does.
    // By default each article is delivered on its own.
    virtual std::unique_ptr<Batch> batch(const char *source, bool logRefusals);
    // The batch that hands each article to `deliver` at once.
    static std::unique_ptr<Batch> immediateBatch(std::function<Result(const QByteArray &)> deliver);

protected:
    // The refusal of an article of `size` bytes for `reason`, told to the
    // debug log and, with `logRefusals`, to the server's log under `unit`.
    static Result refusal(ServerLog &log, const char *unit, qsizetype size, const char *source,
                          const QString &reason, bool logRefusals);
};

class ArticleImporter : public ArticleIntake
{
public:
    ArticleImporter(SpoolStore &store, ScoreRules &rules, ServerLog &log);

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

    SpoolStore &m_store;
    ScoreRules &m_rules;
    ServerLog &m_log;
};

} // namespace spoold
