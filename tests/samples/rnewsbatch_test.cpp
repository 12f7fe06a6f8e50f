#include "samples/articlegen.h"
#include "samples/rnewsbatch.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace samples;

namespace {

struct RecordCase
{
    const char *name;
    QByteArray article;  // as generated, CR LF line ends
    QByteArray unixText; // what the record must carry
};

class Records : public testing::TestWithParam<RecordCase>
{
};

// The count in "#! rnews N" must be the length after the line ends were
// converted; a count taken before would make rnews cut the next article.
TEST_P(Records, CountIsTheLengthOfTheUnixText)
{
    const RecordCase &c = GetParam();
    EXPECT_EQ(rnewsRecord(c.article),
              "#! rnews " + QByteArray::number(c.unixText.size()) + '\n' + c.unixText);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Records,
    testing::Values(RecordCase{"crlf_lines", "A: 1\r\n\r\nbody\r\n", "A: 1\n\nbody\n"},
                    RecordCase{"lone_cr_kept", "A: 1\r\n\r\nx\ry\r\n", "A: 1\n\nx\ry\n"},
                    RecordCase{"no_final_line_end", "A: 1\r\n\r\nlast", "A: 1\n\nlast"},
                    RecordCase{"cr_at_end", "A: 1\r\n\r\nx\r", "A: 1\n\nx\r"},
                    RecordCase{"eight_bit", "A: J\xFCrgen\r\n\r\n\xE9\r\n",
                               "A: J\xFCrgen\n\n\xE9\n"}),
    [](const testing::TestParamInfo<RecordCase> &paramInfo) {
        return std::string(paramInfo.param.name);
    });

// Round-robin slots give each group the indexes 0, 1, 2, ..., so that the
// generated Message-IDs, which depend on group and index, never repeat.
TEST(RnewsBatch, RoundRobinSlotsGiveUniqueMessageIds)
{
    const QList<QByteArray> groups{"zedora.test.one", "zedora.test.two", "internal.misc"};
    QSet<QByteArray> ids;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const BatchSlot slot = batchSlot(groups, i);
        EXPECT_EQ(slot.group, groups[i % 3]);
        EXPECT_EQ(slot.index, i / 3);
        ids.insert(articleFacts(1, slot.index, slot.group).messageId);
    }
    EXPECT_EQ(ids.size(), n);
}

} // namespace
