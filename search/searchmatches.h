#pragma once

// The matches of a search as the Search page lists and saves them and the
// command line prints them: in the list's order, as CSV lines, as Message-IDs
// and as JSON. No widgets, so that the page
// and the command line give the same lines.

#include "search/articlesearch.h"
#include "search/matchlist.h"

#include <QByteArray>
#include <QList>

namespace search {

// A heading and one line per match in list order: group, number, summary and
// Message-ID, separated by ";", texts in quotes with inner quotes doubled.
QList<QByteArray> matchesCsv(const MatchList &matches);
// The heading and the line of one match of those lines.
extern const char MatchesCsvHeading[];
QByteArray matchCsv(const MatchView &match);

// The Message-ID of every match that has one, in list order.
QList<QByteArray> matchesIds(const MatchList &matches);

// The search and its matches in list order as one JSON object: the pattern,
// the scope's name; "total" (the articles the server counts in the groups),
// "searched" (the articles searched of them, as the status text counts),
// "numbersWalked" (article numbers read, those that hold no article
// included), "matchCount", "complete" (false when stopped or ended by the
// match limit) and the seconds of `search`; per match its group, number,
// Message-ID and summary.
QByteArray matchesJson(const MatchList &matches, const ArticleSearch &search,
                       const QByteArray &pattern, const QString &scopeName);

} // namespace search
