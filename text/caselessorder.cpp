#include "text/caselessorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

namespace text {

namespace {

using Ranks = std::array<char, 256>;

// Every non-zero byte's rank among all bytes in qstricmp's order, from 1;
// bytes that compare equal share their rank. Taken from qstricmp itself, so
// the keys follow whatever folding it does.
Ranks byteRanks()
{
    std::array<char, 255> bytes{};
    std::iota(bytes.begin(), bytes.end(), char(1));
    const auto compare = [](char a, char b) {
        const char left[2] = {a, 0};
        const char right[2] = {b, 0};
        return qstricmp(left, right);
    };
    std::sort(bytes.begin(), bytes.end(), [&](char a, char b) { return compare(a, b) < 0; });
    Ranks ranks{};
    int rank = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 0 || compare(bytes[i - 1], bytes[i]) != 0)
            ++rank;
        ranks[uchar(bytes[i])] = char(rank);
    }
    return ranks;
}

const Ranks &ranks()
{
    static const Ranks table = byteRanks();
    return table;
}

// Compares the first `length` bytes of `a` and `b` by their ranks.
int compareRanks(const char *a, const char *b, qsizetype length)
{
    const Ranks &rank = ranks();
    qsizetype i = 0;
    while (i < length) {
        // Equal bytes have equal ranks.
        for (; i + 8 <= length; i += 8) {
            uint64_t wordA = 0;
            uint64_t wordB = 0;
            std::memcpy(&wordA, a + i, 8);
            std::memcpy(&wordB, b + i, 8);
            if (wordA != wordB)
                break;
        }
        while (i < length && a[i] == b[i])
            ++i;
        if (i == length)
            break;
        const int difference = int(uchar(rank[uchar(a[i])])) - int(uchar(rank[uchar(b[i])]));
        if (difference != 0)
            return difference;
        ++i;
    }
    return 0;
}

} // namespace

int caselessCompare(QByteArrayView a, QByteArrayView b)
{
    if (const int c = compareRanks(a.data(), b.data(), std::min(a.size(), b.size())); c != 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int caselessCompare(QByteArrayView aHead, QByteArrayView aTail, QByteArrayView bHead,
                    QByteArrayView bTail)
{
    // Both texts in step, a stretch at a time in which neither moves from its
    // head to its tail.
    for (;;) {
        if (aHead.isEmpty())
            aHead = std::exchange(aTail, QByteArrayView());
        if (bHead.isEmpty())
            bHead = std::exchange(bTail, QByteArrayView());
        if (aHead.isEmpty() || bHead.isEmpty())
            return int(!aHead.isEmpty()) - int(!bHead.isEmpty());
        const qsizetype length = std::min(aHead.size(), bHead.size());
        if (const int c = compareRanks(aHead.data(), bHead.data(), length); c != 0)
            return c;
        aHead = aHead.sliced(length);
        bHead = bHead.sliced(length);
    }
}

QByteArray caselessSortKey(const QByteArray &line)
{
    const Ranks &rank = ranks();
    const qsizetype length = qsizetype(qstrnlen(line.constData(), size_t(line.size())));
    QByteArray key(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        key[i] = rank[uchar(line[i])];
    return key;
}

std::vector<qsizetype> caselessOrder(const QList<QByteArray> &lines)
{
    // All keys in one buffer and the sort moving small entries that point
    // into it, so that the comparisons read memory close together.
    const Ranks &rank = ranks();
    std::vector<size_t> ends;
    ends.reserve(size_t(lines.size()));
    std::string keys;
    keys.reserve(size_t(
        std::accumulate(lines.begin(), lines.end(), qsizetype(0),
                        [](qsizetype sum, const QByteArray &line) { return sum + line.size(); })));
    for (const QByteArray &line : lines) {
        const size_t length = qstrnlen(line.constData(), size_t(line.size()));
        for (size_t i = 0; i < length; ++i)
            keys += rank[uchar(line.constData()[i])];
        ends.push_back(keys.size());
    }
    struct Entry
    {
        std::string_view key;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(ends.size());
    size_t start = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        entries.push_back({std::string_view(keys).substr(start, ends[i] - start), qsizetype(i)});
        start = ends[i];
    }
    // Equal keys in the order of their lines: the index decides.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int c = a.key.compare(b.key);
        return c < 0 || (c == 0 && a.index < b.index);
    });
    std::vector<qsizetype> order;
    order.reserve(entries.size());
    for (const Entry &entry : entries)
        order.push_back(entry.index);
    return order;
}

} // namespace text
