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

// The list yields and asks whether to stop every this many article numbers
// when it is read on several threads.
inline constexpr int ListYieldEvery = 50;

// Reads the articles of group `groupIndex` into `corvane.Articles`
// (TCorvane::ListArticles) and sorts them by `collator`. Each article read is
// reported to `observer` (its summary line, the lines so far, the group's
// count); an observer that takes no reports leaves them to the connection's
// progress hook. On one thread the list is read to its end: it neither yields
// nor stops.
// With `threads` above 1 (bounded by run::kMaxWalkThreads) the range is cut
// into parts, each read through a header stream of its own by a thread of its
// own, which makes each summary line and its sort key; the caller's thread
// reports every ListYieldEvery numbers (the last line handed in, the lines so
// far), yields and asks whether to stop, and a stop keeps the lines read so
// far. The list is the same as on one thread. A server that offers no stream
// is read on the caller's thread.
// False when the group could not be read: the list is then empty.
bool listArticles(TCorvane &corvane, int32_t groupIndex, const QCollator &collator,
                  const run::Observer &observer = {}, int threads = 1);

} // namespace scores
