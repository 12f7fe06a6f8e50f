/*
 * Turns a finished statistics run into Prometheus text. reportPrometheus fills one PrometheusText
 * from top to bottom: first the families with one sample per newsgroup, written by perGroup
 * through a small function that picks the figure, then single values about the run itself. The
 * connection's group table is read as it stands, so it must still hold the run that RunInfo
 * describes.
 */
#include "stats/statsmetrics.h"

#include "text/groupnames.h"
#include "text/prometheustext.h"
#include "text/textlines.h"

#include <functional>

namespace stats {

namespace {

// One family with a sample per group.
void perGroup(text::PrometheusText &out, const TCorvane &corvane, const QByteArray &name,
              const QString &help, const std::function<qint64(const TGroupInfo &)> &value)
{
    // The family comes before its samples, and is written even when the group table is empty.
    out.family(name, help);
    for (const TGroupInfo &group : corvane.Groups)
        out.sample({{"group", text::groupNameText(group.Name)}}, value(group));
}

} // namespace

QByteArray reportPrometheus(const TCorvane &corvane, const RunInfo &run, const QDateTime &now)
{
    text::PrometheusText out;
    perGroup(out, corvane, "zedora_group_articles",
             QStringLiteral("Articles in the newsgroup, as the server counts them."),
             [](const TGroupInfo &g) { return qint64(g.ArticleCount); });
    perGroup(out, corvane, "zedora_group_low_mark",
             QStringLiteral("The newsgroup's lowest article number."),
             [](const TGroupInfo &g) { return qint64(g.ArtNoMin); });
    perGroup(out, corvane, "zedora_group_high_mark",
             QStringLiteral("The newsgroup's highest article number."),
             [](const TGroupInfo &g) { return qint64(g.ArtNoMax); });
    // A quick run leaves both byte families out instead of reporting zeros, since a zero would
    // read as a measured size.
    if (run.detailed) {
        perGroup(out, corvane, "zedora_group_bytes",
                 QStringLiteral("Bytes of the newsgroup's articles (a detailed run)."),
                 [](const TGroupInfo &g) { return qint64(g.Bytes); });
        perGroup(out, corvane, "zedora_group_largest_article_bytes",
                 QStringLiteral("Bytes of the newsgroup's largest article (a detailed run)."),
                 [](const TGroupInfo &g) { return qint64(g.BytesMax); });
    }
    out.family("zedora_stats_run_timestamp_seconds",
               QStringLiteral("When the statistics were taken (Unix time)."));
    out.sample({}, now.toSecsSinceEpoch());
    out.family("zedora_stats_run_seconds", QStringLiteral("How long the statistics run took."));
    out.sample({}, run.seconds);
    out.family("zedora_stats_complete",
               QStringLiteral("1 when every newsgroup could be read, else 0 (their figures are "
                              "zero)."));
    // An incomplete run still reports its groups above, so this value is what warns that some
    // zeros there are no figures.
    out.sample({}, qint64(run.complete ? 1 : 0));
    return out.text();
}

} // namespace stats
