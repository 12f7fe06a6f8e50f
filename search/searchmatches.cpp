#include "search/searchmatches.h"

#include "platform/textlines.h"
#include "text/caselessorder.h"
#include "text/zbStr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace search {

std::vector<SearchMatch> matchesInListOrder(const std::vector<SearchMatch> &Matches)
{
    QList<QByteArray> lines;
    lines.reserve(qsizetype(Matches.size()));
    for (const SearchMatch &match : Matches)
        lines << match.Line();
    std::vector<SearchMatch> sorted;
    sorted.reserve(Matches.size());
    for (const qsizetype i : text::caselessOrder(lines))
        sorted.push_back(Matches[size_t(i)]);
    return sorted;
}

const char MatchesCsvHeading[] = "Group;Number;Summary;Message-ID";

QByteArray matchCsvLine(const SearchMatch &Match)
{
    return CsvText(Match.Group) + ';' + QByteArray::number(Match.ArtNo) + ';' +
           CsvText(Match.Summary) + ';' + CsvText(Match.MessageId);
}

QList<QByteArray> matchesCsv(const std::vector<SearchMatch> &Matches)
{
    QList<QByteArray> lines{MatchesCsvHeading};
    for (const SearchMatch &match : matchesInListOrder(Matches))
        lines << matchCsvLine(match);
    return lines;
}

QList<QByteArray> messageIds(const std::vector<SearchMatch> &Matches)
{
    QList<QByteArray> ids;
    for (const SearchMatch &match : matchesInListOrder(Matches)) {
        if (!match.MessageId.isEmpty())
            ids << match.MessageId;
    }
    return ids;
}

QByteArray matchesJson(const std::vector<SearchMatch> &Matches, const ArticleSearch &Search,
                       const QByteArray &Pattern, const QString &ScopeName)
{
    QJsonArray list;
    for (const SearchMatch &match : matchesInListOrder(Matches)) {
        QJsonObject item;
        item[QStringLiteral("group")] = platform::decodeText(match.Group);
        item[QStringLiteral("artNo")] = match.ArtNo;
        item[QStringLiteral("messageId")] = platform::decodeText(match.MessageId);
        item[QStringLiteral("summary")] = platform::decodeText(match.Summary);
        list.append(item);
    }
    QJsonObject root;
    root[QStringLiteral("pattern")] = platform::decodeText(Pattern);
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
