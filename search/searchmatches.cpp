#include "search/searchmatches.h"

#include "text/textlines.h"
#include "text/zbStr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace search {

namespace {

// The held bytes as a QByteArray for the text helpers, without copying them.
QByteArray bytesOf(QByteArrayView Bytes)
{
    return QByteArray::fromRawData(Bytes.data(), Bytes.size());
}

} // namespace

const char MatchesCsvHeading[] = "Group;Number;Summary;Message-ID";

QByteArray matchCsvLine(const MatchView &Match)
{
    return csvText(bytesOf(Match.Group)) + ';' + QByteArray::number(Match.ArtNo) + ';' +
           csvText(bytesOf(Match.Summary)) + ';' + csvText(bytesOf(Match.MessageId));
}

QList<QByteArray> matchesCsv(const MatchList &Matches)
{
    QList<QByteArray> lines{MatchesCsvHeading};
    lines.reserve(qsizetype(Matches.size()) + 1);
    for (const uint32_t i : Matches.listOrder())
        lines << matchCsvLine(Matches[i]);
    return lines;
}

QList<QByteArray> messageIds(const MatchList &Matches)
{
    QList<QByteArray> ids;
    for (const uint32_t i : Matches.listOrder()) {
        const QByteArrayView id = Matches[i].MessageId;
        if (!id.isEmpty())
            ids << id.toByteArray();
    }
    return ids;
}

QByteArray matchesJson(const MatchList &Matches, const ArticleSearch &Search,
                       const QByteArray &Pattern, const QString &ScopeName)
{
    QJsonArray list;
    for (const uint32_t i : Matches.listOrder()) {
        const MatchView match = Matches[i];
        QJsonObject item;
        item[QStringLiteral("group")] = text::decodeText(bytesOf(match.Group));
        item[QStringLiteral("artNo")] = match.ArtNo;
        item[QStringLiteral("messageId")] = text::decodeText(bytesOf(match.MessageId));
        item[QStringLiteral("summary")] = text::decodeText(bytesOf(match.Summary));
        list.append(item);
    }
    QJsonObject root;
    root[QStringLiteral("pattern")] = text::decodeText(Pattern);
    root[QStringLiteral("in")] = ScopeName;
    root[QStringLiteral("total")] = qint64(Search.Total());
    root[QStringLiteral("searched")] = qint64(Search.Completed());
    root[QStringLiteral("numbersWalked")] = qint64(Search.Processed());
    root[QStringLiteral("matchCount")] = qint64(Search.Matches());
    root[QStringLiteral("complete")] = !Search.Stopped() && !Search.LimitReached();
    root[QStringLiteral("seconds")] = Search.ElapsedSeconds();
    root[QStringLiteral("matches")] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace search
