#include "spoold/index/articlescreen.h"

#include "spoold/index/trigramtext.h"

#include <algorithm>

namespace spoold::index {

namespace {

bool isNonTextControl(std::uint8_t byte)
{
    if (byte == 0x7f)
        return true;
    if (byte >= 0x20)
        return false;
    return byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' && byte != '\r' &&
           byte != 0x1b;
}

} // namespace

bool ArticleScreen::mostlyNotText(const QByteArray &text)
{
    if (text.size() < kMinJudgedBytes)
        return false;
    qsizetype controls = 0;
    for (const char c : text)
        controls += isNonTextControl(std::uint8_t(c)) ? 1 : 0;
    return controls * 20 > text.size();
}

bool ArticleScreen::indexable(const QByteArray &text, int *distinct)
{
    *distinct = 0;
    if (mostlyNotText(text))
        return false;
    // A text of n bytes holds at most n - 2 trigrams: most are too short
    // to pass the bound and need not be counted.
    if (text.size() - 2 <= kMaxDistinctTrigrams) {
        *distinct = int(std::max<qsizetype>(text.size() - 2, 0));
        return true;
    }
    // Counted up to one beyond the bound: that decides.
    const size_t counted = m_trigrams.forEach(
        text.constData(), text.size(),
        [taken = 0](std::uint32_t, qsizetype) mutable { return ++taken <= kMaxDistinctTrigrams; });
    *distinct = int(counted);
    return counted <= size_t(kMaxDistinctTrigrams);
}

} // namespace spoold::index
