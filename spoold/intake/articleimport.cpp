#include "spoold/intake/articleimport.h"

#include "spoold/rules/scorerules.h"
#include "spoold/store/articletext.h"
#include "spoold/store/serverlog.h"
#include "spoold/store/spoolstore.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcImport, "corvane.spoold.import", QtInfoMsg)

namespace spoold {

ArticleIntake::Result ArticleIntake::refusal(ServerLog &log, const char *unit,
                                             const QByteArray &article, const char *source,
                                             const QString &reason, bool logRefusals)
{
    qCInfo(lcImport) << "refused an article from" << source << ":" << reason;
    if (logRefusals)
        log.write(unit, QByteArray("refused an article (") + source + ", " +
                            QByteArray::number(article.size()) + " bytes): " + reason.toUtf8());
    Result result;
    result.reason = reason;
    return result;
}

ArticleImporter::ArticleImporter(SpoolStore &store, ScoreRules &rules, ServerLog &log)
    : m_store(store), m_rules(rules), m_log(log)
{
}

ArticleImporter::Result ArticleImporter::import(const QByteArray &article, const char *source,
                                                bool sync, bool logRefusals)
{
    Result result;
    auto refuse = [&](const QString &reason) {
        return refusal(m_log, "import", article, source, reason, logRefusals);
    };
    if (article.size() > SpoolStore::kMaxArticleSize)
        return refuse(
            QStringLiteral("the article exceeds %1 bytes").arg(SpoolStore::kMaxArticleSize));
    const ArticleParts parts = splitArticle(article);
    if (!parts.hasSeparator)
        return refuse(QStringLiteral("no empty line after the header"));
    bool present = false;
    const QByteArray newsgroups = headerField(parts.header, "Newsgroups", &present);
    if (!present)
        return refuse(QStringLiteral("no Newsgroups header"));

    QByteArrayList known;
    for (const QByteArray &group : newsgroupList(newsgroups)) {
        if (m_store.hasGroup(group))
            known << group;
    }
    if (known.isEmpty())
        return refuse(QStringLiteral("no known group in the Newsgroups header"));

    // A Message-ID the spool holds already is a duplicate, as on a news
    // server; an article without one cannot be recognised and is stored.
    const QByteArray messageId = headerField(parts.header, "Message-ID").trimmed();
    if (!messageId.isEmpty() && !m_store.history().claim(messageId))
        return refuse(QStringLiteral("duplicate Message-ID"));
    // Kept once a copy is stored, given back on every other way out.
    bool storedOne = false;
    const auto history = qScopeGuard([&] {
        if (messageId.isEmpty())
            return;
        if (storedOne)
            m_store.history().keep(messageId, sync);
        else
            m_store.history().release(messageId);
    });

    const QDateTime received = QDateTime::currentDateTime();
    const auto rules = m_rules.current();
    // One budget for the article, however many groups it goes to.
    const QDeadlineTimer deadline(RuleSet::kBudget);
    QString lastError;
    QByteArrayList failures;
    for (const QByteArray &group : known) {
        const RuleSet::Verdict verdict = rules->test(group, article, deadline);
        const int score = verdict.score;
        for (const int line : verdict.gaveUp)
            m_log.write("rules", "the rule on line " + QByteArray::number(line) +
                                     " gave up on an article for " + group +
                                     " and counts as not matching");
        const QByteArray stored = withInfoHeader(article, score, received);
        QString error;
        const int number = m_store.appendArticle(group, stored, sync, &error);
        if (number > 0) {
            result.stored << group + ' ' + QByteArray::number(number);
        } else {
            lastError = error;
            failures << "cannot store an article in " + group + ": " + error.toUtf8();
        }
    }
    if (result.stored.isEmpty())
        return refuse(lastError);
    for (const QByteArray &failure : failures)
        m_log.write("import", failure);
    result.accepted = true;
    storedOne = true;
    m_log.write("import", QByteArray("accepted an article (") + source + ", " +
                              QByteArray::number(article.size()) + " bytes) as " +
                              result.stored.join(", "));
    return result;
}

} // namespace spoold
