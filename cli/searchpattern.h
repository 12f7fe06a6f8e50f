#pragma once

// The pattern that zedora-cli search hands the search, made from the one the
// user typed and grep's letters: -F (the text as it stands), -w (whole words
// only) and -v (the articles that do not match). The matcher stays the
// page's: a case-insensitive PCRE pattern over the chosen part of the text.
// Also the parts of a match's summary line for the JSON lines.

#include <QByteArray>
#include <QByteArrayView>

namespace cli {

struct PatternChoice
{
    bool fixed = false;  // -F: every byte stands for itself; lines are alternatives
    bool word = false;   // -w: no word character right before or after a match
    bool invert = false; // -v: the article matches when the pattern occurs nowhere
};

// The pattern to search for, from the typed one as UTF-8. Raises CliError naming the typed pattern,
// PCRE's reason and the offset in it when the pattern does not compile, so that a wrapped pattern
// never hides (or mends) the typed one's fault.
QByteArray searchPattern(const QByteArray &typed, const PatternChoice &choice);

// The subject, sender and date of an article's summary line, as
// TCorvane::ArticleSummary makes it: "SUBJECT (FROM: FROM, DATE: DATE)". A
// line of another shape is all subject.
struct SummaryParts
{
    QByteArray subject;
    QByteArray from;
    QByteArray date;
};
SummaryParts summaryParts(QByteArrayView summary);

} // namespace cli
