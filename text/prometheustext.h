#pragma once

// The Prometheus text exposition format, as node_exporter's textfile
// collector and a scrape read it: per metric family a "# HELP" and a "# TYPE"
// line, then its samples, one per line, each family's samples together.
//
//   # HELP zedora_queue_files Files waiting in the folder.
//   # TYPE zedora_queue_files gauge
//   zedora_queue_files{queue="News.Out"} 4
//
// The text is UTF-8. Label values and help texts are escaped as the format
// asks (a backslash, a double quote in label values, a line feed).

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace text {

class PrometheusText
{
public:
    using Labels = QList<std::pair<QByteArray, QString>>; // name, value

    // Starts the family `name` of `type` ("gauge", "counter", ...). Its
    // samples follow. Metric and label names are the code's own and must be
    // valid ([a-zA-Z_:][a-zA-Z0-9_:]*, labels without ':').
    void family(const QByteArray &name, const QString &help, const QByteArray &type = "gauge");
    // A sample of the family started last.
    void sample(const Labels &labels, qint64 value);
    void sample(const Labels &labels, double value);
    // The samples of one histogram of the family started last (of type
    // "histogram"): for each upper edge the observations at most that large
    // ("_bucket" with label "le", cumulative), then "+Inf", "_sum" and
    // "_count". `edges` ascending; `observations` in any order.
    void histogram(const Labels &labels, const QList<double> &edges,
                   const QList<double> &observations);

    const QByteArray &text() const { return m_text; }

private:
    void sampleStart(const Labels &labels, const QByteArray &suffix = {});

    QByteArray m_text;
    QByteArray m_family;
};

// A label value as the format writes it between double quotes: UTF-8 with
// "\" as "\\", '"' as "\"" and a line feed as "\n". A lone surrogate (a byte
// of a file name that is not UTF-8, see platform/filelist.h) cannot be UTF-8
// and becomes U+FFFD; turn such names readable first.
QByteArray prometheusLabelValue(const QString &value);

// A help text: "\" as "\\" and a line feed as "\n".
QByteArray prometheusHelp(const QString &help);

// A sample value: integers as they are, NaN and the infinities as the format
// spells them, others in the shortest form that reads back exactly.
QByteArray prometheusValue(double value);

} // namespace text
