#pragma once

#include <QtGlobal>

namespace text {

// One occurrence of a pattern: where it starts in the article text and how
// many bytes it covers.
struct TextHit
{
    qsizetype Start = 0;
    qsizetype Length = 0;
    bool operator==(const TextHit &) const = default;
};

} // namespace text
