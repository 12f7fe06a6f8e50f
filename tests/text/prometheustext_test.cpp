// The Prometheus text format: label values and help texts escaped as the
// format asks, values as it spells them, each family's lines together.

#include "text/prometheustext.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Besides the expected escapes, each result must be valid UTF-8, even for a value holding a lone
// surrogate, which comes out as the replacement character U+FFFD.
TEST(PrometheusText, LabelValuesAreEscapedUtf8)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("Mail -> admin"), "Mail -> admin"},
        {QStringLiteral("a\"b"), "a\\\"b"},
        {QStringLiteral("a\\b"), "a\\\\b"},
        {QStringLiteral("a\nb"), "a\\nb"},
        {QStringLiteral("\\n"), "\\\\n"}, // a backslash and an n stay two characters
        {QStringLiteral("caf\u00e9 \U0001F4E7"), "caf\xc3\xa9 \xf0\x9f\x93\xa7"},
        // A byte of a name that is not UTF-8, held as a lone surrogate.
        {QStringLiteral("caf") + QChar(0xDCE9), "caf\xef\xbf\xbd"},
    };
    for (const auto &[value, escaped] : cases) {
        const QByteArray got = text::prometheusLabelValue(value);
        EXPECT_EQ(got, escaped) << value.toStdString();
        // A new decoder for each value, since it carries its error state along. decode() only
        // prepares the work: converting its result to a QString runs it, and hasError() tells
        // nothing before that.
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)QString(utf8.decode(got));
        EXPECT_FALSE(utf8.hasError());
    }
    // Help texts escape the backslash and the line feed as label values do, but keep their double
    // quotes.
    EXPECT_EQ(text::prometheusHelp(QStringLiteral("a \"b\"\\\nc")), "a \"b\"\\\\\\nc");
}

TEST(PrometheusText, Values)
{
    // Whole numbers get no decimal point, and the values that are not finite have fixed spellings,
    // with a sign on both infinities.
    EXPECT_EQ(text::prometheusValue(0.5), "0.5");
    EXPECT_EQ(text::prometheusValue(3), "3");
    EXPECT_EQ(text::prometheusValue(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(text::prometheusValue(HUGE_VAL), "+Inf");
    EXPECT_EQ(text::prometheusValue(-HUGE_VAL), "-Inf");
}

// Cumulative buckets: an observation at an edge counts in that edge's bucket.
TEST(PrometheusText, AHistogramsBucketsSumAndCount)
{
    text::PrometheusText metrics;
    metrics.family("zedora_age_seconds", QStringLiteral("Ages."), "histogram");
    // The observations come unsorted. 10 and 300 fall within the first edge, 300.25 joins them
    // within 3600, and 4000.5 counts only under +Inf, which gives 2, 3 and 4. The sum is 4610.75.
    metrics.histogram({{"queue", QStringLiteral("q")}}, {300, 3600}, {4000.5, 300, 10, 300.25});
    // Without observations all lines are still written, with zeros. Without labels the buckets
    // carry "le" alone, and the sum and count have no braces.
    metrics.histogram({}, {300}, {});
    EXPECT_EQ(metrics.text(), QByteArray("# HELP zedora_age_seconds Ages.\n"
                                         "# TYPE zedora_age_seconds histogram\n"
                                         "zedora_age_seconds_bucket{queue=\"q\",le=\"300\"} 2\n"
                                         "zedora_age_seconds_bucket{queue=\"q\",le=\"3600\"} 3\n"
                                         "zedora_age_seconds_bucket{queue=\"q\",le=\"+Inf\"} 4\n"
                                         "zedora_age_seconds_sum{queue=\"q\"} 4610.75\n"
                                         "zedora_age_seconds_count{queue=\"q\"} 4\n"
                                         "zedora_age_seconds_bucket{le=\"300\"} 0\n"
                                         "zedora_age_seconds_bucket{le=\"+Inf\"} 0\n"
                                         "zedora_age_seconds_sum 0\n"
                                         "zedora_age_seconds_count 0\n"));
}

// family() has to come first, as the samples after it take its name until the next family() call.
// Labels keep the order given, here "queue" before "age".
TEST(PrometheusText, FamiliesWithTheirSamples)
{
    text::PrometheusText metrics;
    // Without a third argument the type is gauge.
    metrics.family("zedora_queue_files", QStringLiteral("Files waiting."));
    metrics.sample({{"queue", QStringLiteral("News.Out")}}, qint64(4));
    metrics.sample({{"queue", QStringLiteral("a\"b")}, {"age", QStringLiteral("under_5m")}},
                   qint64(0));
    metrics.family("zedora_up", QStringLiteral("Up."), "counter");
    metrics.sample({}, 1.5);
    EXPECT_EQ(metrics.text(), QByteArray("# HELP zedora_queue_files Files waiting.\n"
                                         "# TYPE zedora_queue_files gauge\n"
                                         "zedora_queue_files{queue=\"News.Out\"} 4\n"
                                         "zedora_queue_files{queue=\"a\\\"b\",age=\"under_5m\"} 0\n"
                                         "# HELP zedora_up Up.\n"
                                         "# TYPE zedora_up counter\n"
                                         "zedora_up 1.5\n"));
}
