#pragma once

// The article list of a group as the Scores page shows it: read through the
// connection, in the order a reader expects: by the whole summary line,
// ignoring letter case, in the collation of the user's locale.

#include "connection/zbCorvane.h"
#include "run/observer.h"

#include <QCollator>

#include <vector>

namespace scores {

// Sorts `articles` in place, ascending, case-insensitively by `collator`'s
// locale (its own case setting is ignored). Lines that compare equal keep no
// particular order. Each line's key is built once, so a list of 100,000 lines
// sorts in a fraction of a second.
void sortArticles(std::vector<connection::ArticleItem> &articles, const QCollator &collator);

// Reads the articles of group `groupIndex` into `corvane.Articles`
// (TCorvane::ListArticles) and sorts them by `collator`. Each article read is
// reported to `observer` (its summary line, the lines so far, the group's
// count); an observer that takes no reports leaves them to the connection's
// progress hook. The list is read to its end: it neither yields nor stops.
// False when the group could not be read: the list is then empty.
bool listArticles(TCorvane &corvane, int32_t groupIndex, const QCollator &collator,
                  const run::Observer &observer = {});

} // namespace scores
