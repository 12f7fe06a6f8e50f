// The compact match list: every field comes back as it was given, whatever
// its bytes, and its list order is that of the match list's lines.

#include "search/matchlist.h"
#include "text/caselessorder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<search::SearchMatch> awkwardMatches()
{
    const QByteArray big(3 << 20, 'x'); // larger than a block of the list
    return {
        {0, "alt.a", 1, "Hi (FROM: joe, DATE: today)", "<a@b>"},
        {0, "alt.a", 2, QByteArray("nul\0inside", 10), ""},
        {1, "alt.a.b", 3, "J\xFCrgen \xE9t\xE9", "<8bit\xE9@h>"},
        {2, QByteArray("zero\0group", 10), 4, "after a zero", "<z@h>"},
        {2, QByteArray("zero\0group", 10), 5, "Another", ""},
        {3, "", 6, "", ""},
        {4, "alt.a", 7, "same name, other index", "<i@h>"},
        {0, "alt.a", 8, big, "<big@h>"},
        {5, "ALT.A", 9, "hi (FROM: joe, DATE: today)", QByteArray("<\0@h>", 5)},
        {0, "alt.a", 10, "\xFF\x80", big},
    };
}

search::MatchList held(const std::vector<search::SearchMatch> &matches)
{
    search::MatchList list;
    for (const search::SearchMatch &match : matches)
        list.add(match);
    return list;
}

// The order of the lines as the page's list box sorts them.
std::vector<uint32_t> linesOrder(const std::vector<search::SearchMatch> &matches)
{
    QList<QByteArray> lines;
    for (const search::SearchMatch &match : matches)
        lines << match.line();
    std::vector<uint32_t> order;
    for (const qsizetype i : text::caselessOrder(lines))
        order.push_back(uint32_t(i));
    return order;
}

TEST(MatchListTest, GivesBackEveryFieldAsAdded)
{
    const std::vector<search::SearchMatch> matches = awkwardMatches();
    const search::MatchList list = held(matches);
    ASSERT_EQ(list.size(), matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        const search::MatchView view = list[i];
        EXPECT_EQ(view.groupIndex, matches[i].groupIndex) << i;
        EXPECT_EQ(view.group.toByteArray(), matches[i].group) << i;
        EXPECT_EQ(view.artNo, matches[i].artNo) << i;
        EXPECT_EQ(view.summary.toByteArray(), matches[i].summary) << i;
        EXPECT_EQ(view.messageId.toByteArray(), matches[i].messageId) << i;
        EXPECT_EQ(view.line(), matches[i].line()) << i;
    }
}

TEST(MatchListTest, ListOrderIsThatOfTheLines)
{
    const std::vector<search::SearchMatch> matches = awkwardMatches();
    EXPECT_EQ(held(matches).listOrder(), linesOrder(matches));
}

TEST(MatchListTest, ListOrderOfManyGroupsThatShareTheirStarts)
{
    // Group names that are starts of each other and of ": ", in both cases,
    // and summaries that differ late or only in case.
    const QByteArray parts[] = {"a", "A", ".", ":", " ", "b", "\xE9", "\xC9"};
    std::mt19937 random(20261218);
    const auto text = [&](int length) {
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes += parts[random() % std::size(parts)];
        return bytes;
    };
    std::vector<QByteArray> groups;
    groups.reserve(60);
    for (int i = 0; i < 60; ++i)
        groups.push_back(text(int(random() % 5)));
    std::vector<search::SearchMatch> matches;
    for (int i = 0; i < 5000; ++i) {
        const auto group = int32_t(random() % groups.size());
        matches.push_back({group, groups[size_t(group)], i,
                           "Re: a subject (FROM: " + text(int(random() % 12)) + ")",
                           i % 3 ? "<" + QByteArray::number(i) + "@h>" : QByteArray()});
    }
    EXPECT_EQ(held(matches).listOrder(), linesOrder(matches));
}

} // namespace
