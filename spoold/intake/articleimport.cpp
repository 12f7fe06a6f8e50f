/*
 * Takes articles into the spool in two steps, writing the copies first and reporting them after
 * the commit. add() turns away what cannot be stored, claims the Message-ID, scores the article
 * for each known group and hands the copies to the ArticleBatch. The article then waits with the
 * number of its copies. flush() commits and deals the results out by those numbers, so m_waiting
 * and m_copies must keep the same order. import() takes the same path with a single article.
 */
#include "spoold/intake/articleimport.h"

#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/rules/scorerules.h"
#include "spoold/store/articlebatch.h"
#include "spoold/store/articletext.h"
#include "spoold/store/spoolstore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <vector>

namespace spoold::intake {

// The importer's batch: an article's copies go into an ArticleBatch at once,
// its result waits for the commit.
class ArticleImporter::SpoolBatch final : public ArticleIntake::Batch
{
public:
    SpoolBatch(ArticleImporter &importer, const char *source, bool sync, bool logRefusals)
        : m_importer(importer), m_source(source), m_logRefusals(logRefusals),
          m_copies(importer.m_store, sync)
    {
    }
    // What is not flushed is dropped (ArticleBatch); nobody is told it was stored.
    ~SpoolBatch() override = default;

    void add(const QByteArray &article, Done done) override;
    void flush() override;

private:
    Result refuse(const QByteArray &article, const QString &reason) const
    {
        return refusal(m_importer.m_log, log::LogEvent::ImportRefused, article.size(), m_source,
                       reason, m_logRefusals);
    }

    struct Waiting
    {
        Done done;
        qsizetype size = 0;
        int copies = 0; // in m_copies, after those of the articles before
        QList<std::pair<QByteArray, QString>> failures; // groups whose copy failed, and why
        QString lastError;
    };

    ArticleImporter &m_importer;
    // Kept as a pointer, not copied: the string must outlive the batch.
    const char *m_source;
    bool m_logRefusals;
    store::ArticleBatch m_copies;
    std::vector<Waiting> m_waiting;
    QElapsedTimer m_age; // since the first waiting article
};

void ArticleImporter::SpoolBatch::add(const QByteArray &article, Done done)
{
    // A refusal is answered at once, so its result can overtake those of articles still waiting
    // for the commit.
    if (article.size() > store::SpoolStore::kMaxArticleSize)
        return done(refuse(article, QStringLiteral("the article exceeds %1 bytes")
                                        .arg(store::SpoolStore::kMaxArticleSize)));
    const store::ArticleParts parts = store::splitArticle(article);
    if (!parts.hasSeparator)
        return done(refuse(article, QStringLiteral("no empty line after the header")));
    bool present = false;
    const QByteArray newsgroups = store::headerField(parts.header, "Newsgroups", &present);
    if (!present)
        return done(refuse(article, QStringLiteral("no Newsgroups header")));

    store::SpoolStore &store = m_importer.m_store;
    QByteArrayList known;
    for (const QByteArray &group : store::newsgroupList(newsgroups)) {
        if (store.hasGroup(group))
            known << group;
    }
    // Unknown groups are passed over without a word as long as one known group is left.
    if (known.isEmpty())
        return done(refuse(article, QStringLiteral("no known group in the Newsgroups header")));

    // A Message-ID the spool holds already is a duplicate, as on a news
    // server; an article without one cannot be recognised and is stored.
    const QByteArray messageId = store::headerField(parts.header, "Message-ID").trimmed();
    // Claimed only after the checks above, so that none of their refusals has an ID to release.
    if (!messageId.isEmpty() && !store.history().claim(messageId))
        return done(refuse(article, QStringLiteral("duplicate Message-ID")));

    const QDateTime received = QDateTime::currentDateTime();
    const auto rules = m_importer.m_rules.current();
    // One budget for the article, however many groups it goes to.
    const QDeadlineTimer deadline(rules::RuleSet::kBudget);
    Waiting waiting;
    waiting.done = std::move(done);
    waiting.size = article.size();
    for (const QByteArray &group : known) {
        // Rules that gave up are logged, but the copy is still stored with the score of the
        // verdict.
        const rules::RuleSet::Verdict verdict = rules->test(group, article, deadline);
        for (const int line : verdict.gaveUp)
            m_importer.m_log.write(log::LogEvent::RulesGaveUp, {{"line", line}, {"group", group}});
        QString error;
        if (m_copies.add(group, store::withInfoHeader(article, verdict.score, received), messageId,
                         &error)) {
            // Counts only copies that m_copies took: flush() reads exactly this many results for
            // the article.
            ++waiting.copies;
        } else {
            waiting.lastError = error;
            waiting.failures.emplaceBack(group, error);
        }
    }
    if (waiting.copies == 0) {
        // The batch never saw the ID: it is free again.
        if (!messageId.isEmpty())
            store.history().release(messageId);
        // The callback was moved into waiting above, so the answer has to go through it.
        return waiting.done(refuse(article, waiting.lastError));
    }
    if (m_waiting.empty())
        m_age.start();
    m_waiting.push_back(std::move(waiting));
    // Checked after all copies of an article are in, so a batch can pass the limit: 255 copies and
    // an article for 3 groups make 258. The age is looked at only here, with no timer behind it,
    // so a caller that pauses or ends must call flush() itself.
    if (m_copies.size() >= kBatchCopies || m_age.hasExpired(kBatchDelayMs))
        flush();
}

void ArticleImporter::SpoolBatch::flush()
{
    if (m_waiting.empty())
        return;
    const QList<store::ArticleBatch::Stored> copies = m_copies.commit();
    std::vector<Waiting> waiting;
    // Emptied before any callback runs, so that one which adds to this batch does not change the
    // list being walked.
    waiting.swap(m_waiting);
    // Runs on across the articles: if the first has 2 copies and the second 1, they take results 0
    // and 1, then 2.
    qsizetype next = 0;
    for (Waiting &article : waiting) {
        Result result;
        for (int i = 0; i < article.copies; ++i, ++next) {
            const store::ArticleBatch::Stored &copy = copies.at(next);
            if (copy.number > 0) {
                result.stored << copy.group + ' ' + QByteArray::number(copy.number);
            } else {
                article.lastError = copy.error;
                article.failures.emplaceBack(copy.group, copy.error);
            }
        }
        // One stored copy is enough to accept the article. If there is none, the refusal carries
        // only the last error.
        if (result.stored.isEmpty()) {
            article.done(refusal(m_importer.m_log, log::LogEvent::ImportRefused, article.size,
                                 m_source, article.lastError, m_logRefusals));
            continue;
        }
        // Holds the failures of both add() and the commit.
        for (const auto &[group, error] : article.failures)
            m_importer.m_log.write(log::LogEvent::ImportStoreFailed,
                                   {{"group", group}, {"error", error}});
        result.accepted = true;
        m_importer.m_log.write(
            log::LogEvent::ImportAccepted,
            {{"source", m_source}, {"size", article.size}, {"stored", result.stored.join(", ")}});
        article.done(result);
    }
}

ArticleImporter::ArticleImporter(store::SpoolStore &store, rules::ScoreRules &rules,
                                 log::ServerLog &log)
    : m_store(store), m_rules(rules), m_log(log)
{
}

std::unique_ptr<ArticleIntake::Batch> ArticleImporter::batch(const char *source, bool logRefusals)
{
    return std::make_unique<SpoolBatch>(*this, source, true, logRefusals);
}

ArticleImporter::Result ArticleImporter::import(const QByteArray &article, const char *source,
                                                bool sync, bool logRefusals)
{
    Result result;
    SpoolBatch one(*this, source, sync, logRefusals);
    one.add(article, [&result](const Result &r) { result = r; });
    // A lone article usually stays below the limits in add(), so this flush is what settles its
    // result. After a refusal nothing waits and it does nothing.
    one.flush();
    return result;
}

} // namespace spoold::intake
