#pragma once

#include <QtGlobal>

namespace text {

// One occurrence of a pattern: where it starts in the article text and how
// many bytes it covers.
struct TextHit
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextHit &) const = default;
};

} // namespace text
