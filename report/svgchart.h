#pragma once

// A line chart over time as inline SVG for the report page: dated axes, one
// polyline per series and a dot per point with its exact figure as the dot's
// title (a browser's tooltip, a screen reader's text). Every series and point
// carries its figures in data attributes (data-series, data-time,
// data-value), so that a check reads what the chart plots from the page.

#include <QByteArray>
#include <QList>
#include <QString>

namespace report {

struct ChartPoint
{
    qint64 time = 0; // Unix seconds
    qint64 value = 0;
};

struct ChartSeries
{
    QString name;
    QList<ChartPoint> points; // oldest first
};

struct ChartText
{
    QString title;     // the chart's accessible name
    QString valueName; // what the values are, "articles"
    // How a value reads in a title; plain number when empty.
    QString (*valueText)(qint64) = nullptr;
};

// An <svg> element; an empty chart says that nothing is kept yet.
QByteArray lineChartSvg(const QList<ChartSeries> &series, const ChartText &text);

// Text escaped for HTML and SVG content and attribute values.
QByteArray escaped(const QString &text);

} // namespace report
