/*
 * Holds what intakes share: a refusal that is logged and returned as a result, and a batch that
 * delivers each article as it is added. batch() wraps deliver() in such a batch, for an intake
 * that does not override it.
 */
#include "spoold/intake/articleintake.h"

#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"

#include <QLoggingCategory>

namespace spoold::intake {

ArticleIntake::Result ArticleIntake::refusal(log::ServerLog &log, log::LogEvent event,
                                             qsizetype size, const char *source,
                                             const QString &reason, bool logRefusals)
{
    // The reason is a sentence of its own, not a value to quote.
    qCInfo(logUnit(logEvent(event).unit).category).noquote()
        << "refused an article from" << source << ":" << reason;
    if (logRefusals)
        log.write(event, {{"source", source}, {"size", size}, {"reason", reason}});
    Result result;
    result.reason = reason;
    return result;
}

namespace {

class ImmediateBatch final : public ArticleIntake::Batch
{
public:
    explicit ImmediateBatch(std::function<ArticleIntake::Result(const QByteArray &)> deliver)
        : m_deliver(std::move(deliver))
    {
    }
    // The result is given before add() returns, so nothing waits and the inherited empty flush()
    // is enough.
    void add(const QByteArray &article, Done done) override { done(m_deliver(article)); }

private:
    std::function<ArticleIntake::Result(const QByteArray &)> m_deliver;
};

} // namespace

std::unique_ptr<ArticleIntake::Batch>
ArticleIntake::immediateBatch(std::function<Result(const QByteArray &)> deliver)
{
    return std::make_unique<ImmediateBatch>(std::move(deliver));
}

std::unique_ptr<ArticleIntake::Batch> ArticleIntake::batch(const char *source, bool logRefusals)
{
    // The closure keeps the intake and the source as bare pointers, so both must outlive the
    // batch.
    return immediateBatch([this, source, logRefusals](const QByteArray &article) {
        return deliver(article, source, true, logRefusals);
    });
}

} // namespace spoold::intake
