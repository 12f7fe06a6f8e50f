/*
 * Turns a MatchList into CSV lines, a list of Message-IDs or a JSON document. The three walk the
 * matches through listOrder(), so they agree on the order. Texts pass to the helpers as uncopied
 * views, while the returned lists and JSON own their bytes and can outlive the match list.
 */
#include "search/searchmatches.h"

#include "text/groupnames.h"
#include "text/textlines.h"
#include "text/zbStr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace search {

namespace {

// The held bytes as a QByteArray for the text helpers, without copying them.
QByteArray bytesOf(QByteArrayView bytes)
{
    // The result borrows the bytes: use it only within the expression that needs it, while the
    // match list is unchanged.
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

} // namespace

const char MatchesCsvHeading[] = "Group;Number;Summary;Message-ID";

QByteArray matchCsv(const MatchView &match)
{
    return text::csvText(text::groupNameUtf8(match.group)) + ';' + QByteArray::number(match.artNo) +
           ';' + text::csvText(bytesOf(match.summary)) + ';' +
           text::csvText(bytesOf(match.messageId));
}

QList<QByteArray> matchesCsv(const MatchList &matches)
{
    QList<QByteArray> lines{MatchesCsvHeading};
    // One more than the matches, for the heading.
    lines.reserve(qsizetype(matches.size()) + 1);
    for (const uint32_t i : matches.listOrder())
        lines << matchCsv(matches[i]);
    return lines;
}

QList<QByteArray> matchesIds(const MatchList &matches)
{
    QList<QByteArray> ids;
    for (const uint32_t i : matches.listOrder()) {
        const QByteArrayView id = matches[i].messageId;
        // Matches without an ID are left out, so positions here need not line up with the CSV
        // lines or the JSON matches.
        if (!id.isEmpty())
            ids << id.toByteArray();
    }
    return ids;
}

QByteArray matchesJson(const MatchList &matches, const ArticleSearch &search,
                       const QByteArray &pattern, const QString &scopeName)
{
    QJsonArray list;
    for (const uint32_t i : matches.listOrder()) {
        const MatchView match = matches[i];
        QJsonObject item;
        item[QStringLiteral("group")] = text::groupNameText(bytesOf(match.group));
        item[QStringLiteral("artNo")] = match.artNo;
        // JSON strings hold Unicode, so raw article bytes are decoded first.
        item[QStringLiteral("messageId")] = text::decodeText(bytesOf(match.messageId));
        item[QStringLiteral("summary")] = text::decodeText(bytesOf(match.summary));
        list.append(item);
    }
    QJsonObject root;
    root[QStringLiteral("pattern")] = text::decodeText(pattern);
    root[QStringLiteral("in")] = scopeName;
    root[QStringLiteral("total")] = qint64(search.total());
    root[QStringLiteral("searched")] = qint64(search.completed());
    root[QStringLiteral("numbersWalked")] = qint64(search.processed());
    root[QStringLiteral("matchCount")] = qint64(search.matches());
    // Either cause alone makes this false, even if matches were found.
    root[QStringLiteral("complete")] = !search.stopped() && !search.limitReached();
    root[QStringLiteral("seconds")] = search.elapsedSeconds();
    root[QStringLiteral("matches")] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace search
