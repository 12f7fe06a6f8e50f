#pragma once

// Where articles that clients hand in go: imported into the spool
// (ArticleImporter, articleimport.h), or posted to a news server
// (intake::NntpPoster, nntpposter.h).

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>
#include <memory>

namespace spoold::log {
class ServerLog;
enum class LogEvent;
} // namespace spoold::log

namespace spoold::intake {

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
    // debug output of the event's unit and, with `logRefusals`, to the
    // server's log as `event`.
    static Result refusal(log::ServerLog &log, log::LogEvent event, qsizetype size,
                          const char *source, const QString &reason, bool logRefusals);
};

} // namespace spoold::intake
