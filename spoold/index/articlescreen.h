#pragma once

// Which articles the index reads for their trigrams, and which it records
// as "always a candidate" instead: binary posts (yEnc, random data) hold
// nearly every trigram there is, so their entries would be huge, slow to
// write and let every pattern through anyway. An article is always a
// candidate when
//
// - its text is mostly not text: more than one byte in 20 is a control byte
//   that no 8-bit text holds (other than tab, line feed, vertical tab, form
//   feed, carriage return and escape), or
// - it holds more than kMaxDistinctTrigrams distinct trigrams.
//
// A search reads such an article as a full walk would, so it is never
// missed. The screen works in time linear in the text and in bounded
// memory: one bit per possible trigram (2 MiB), made once.

#include "spoold/index/trigramtext.h"

#include <QByteArray>

namespace spoold::index {

class ArticleScreen
{
public:
    // More distinct trigrams than this make an article always a candidate:
    // far more than a text article of the size limit holds, few enough that
    // FTS5 writes them in a fraction of a second.
    static constexpr int kMaxDistinctTrigrams = 60'000;
    // Shorter texts are not judged by their bytes: too few to tell.
    static constexpr qsizetype kMinJudgedBytes = 1024;

    // Whether `text` goes into the index by its trigrams (false: always a
    // candidate); `distinct` receives its number of distinct trigrams, as
    // far as they were counted (for a text too short to hold more than
    // kMaxDistinctTrigrams, a bound of it: its length less two).
    bool indexable(const QByteArray &text, int *distinct);

private:
    static bool mostlyNotText(const QByteArray &text);

    DistinctTrigrams m_trigrams;
};

} // namespace spoold::index
