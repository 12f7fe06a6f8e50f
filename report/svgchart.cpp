/*
 * Turns series of timed values into one SVG string. A first pass over all points finds the time
 * range and the largest value, which fix the two mappings from data to pixels; then axes, lines,
 * dots and legend are appended. Later elements paint over earlier ones in SVG, so the data lies
 * above the grid. Text from the caller is escaped before it enters the markup, and nothing is kept
 * between calls.
 */
#include "report/svgchart.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>

namespace report {

namespace {

constexpr int Width = 720;
constexpr int Height = 260;
constexpr int Left = 70;   // room for the value labels
constexpr int Right = 160; // room for the legend
constexpr int Top = 12;
constexpr int Bottom = 36; // room for the date labels
constexpr int TimeTicks = 5;
constexpr int ValueTicks = 4;

// Colours that stay apart for most kinds of colour blindness (Okabe and Ito).
constexpr std::array<const char *, 8> Colours = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                                 "#56b4e9", "#d55e00", "#f0e442", "#000000"};

QString isoTime(qint64 time)
{
    return QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate);
}

// The smallest of 1, 2 or 5 times a power of ten that `value` fits under.
qint64 niceCeiling(qint64 value)
{
    // Tries 1, 2, 5, 10, 20, 50 and so on: 130 fails at 100 and returns 200, while 200 returns
    // itself. Values of 1 or less return 1.
    qint64 step = 1;
    while (true) {
        for (const qint64 factor : {1, 2, 5})
            if (step * factor >= value)
                return step * factor;
        step *= 10;
    }
}

QByteArray number(double value)
{
    // QByteArray::number writes a point as the decimal sign in any locale, as SVG coordinates
    // need.
    return QByteArray::number(value, 'f', 1);
}

} // namespace

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray lineChartSvg(const QList<ChartSeries> &series, const ChartText &text)
{
    const auto valueText = [&text](qint64 value) {
        return text.valueText ? text.valueText(value) : QString::number(value);
    };
    qint64 first = 0;
    qint64 last = 0;
    qint64 largest = 0;
    bool any = false;
    for (const ChartSeries &line : series)
        for (const ChartPoint &point : line.points) {
            // The first point seeds both ends of the range; starting from 0 instead would stretch
            // the time axis back to 1970.
            first = any ? std::min(first, point.time) : point.time;
            last = any ? std::max(last, point.time) : point.time;
            largest = std::max(largest, point.value);
            any = true;
        }
    QByteArray out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\" "
                     "viewBox=\"0 0 " +
                     QByteArray::number(Width) + ' ' + QByteArray::number(Height) + "\" width=\"" +
                     QByteArray::number(Width) + "\" height=\"" + QByteArray::number(Height) +
                     "\" aria-label=\"" + escaped(text.title) + "\">\n<title>" +
                     escaped(text.title) + "</title>\n";
    // Without points there is no range to scale, so the chart closes here; series that hold no
    // points count as empty too.
    if (!any) {
        out += "<text x=\"" + QByteArray::number(Width / 2) + "\" y=\"" +
               QByteArray::number(Height / 2) +
               "\" text-anchor=\"middle\">Nothing is kept yet.</text>\n</svg>\n";
        return out;
    }
    // At least 1, so that a single point, or several at one time, does not divide by zero and
    // lands on the left edge.
    const qint64 span = std::max<qint64>(last - first, 1);
    const qint64 top = niceCeiling(std::max<qint64>(largest, 1));
    const double plotWidth = Width - Left - Right;
    const double plotHeight = Height - Top - Bottom;
    const auto xOf = [&](qint64 time) {
        return Left + plotWidth * double(time - first) / double(span);
    };
    // SVG's y grows downwards, hence the 1.0 minus: the plot is 212 high, so 0 lands at y 224 and
    // `top` at 12.
    const auto yOf = [&](qint64 value) {
        return Top + plotHeight * (1.0 - double(value) / double(top));
    };

    // The axes: value lines across, dates below.
    out += "<g class=\"axes\" font-size=\"11\" fill=\"#444\">\n";
    for (int tick = 0; tick <= ValueTicks; ++tick) {
        // Integer division rounds the label down, and the line is drawn at the rounded value so
        // that the two agree: a top of 10 gives 0, 2, 5, 7 and 10.
        const qint64 value = top * tick / ValueTicks;
        const QByteArray y = number(yOf(value));
        out += "<line x1=\"" + QByteArray::number(Left) + "\" x2=\"" +
               QByteArray::number(Width - Right) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\" stroke=\"#ddd\"/>\n<text x=\"" + QByteArray::number(Left - 6) + "\" y=\"" + y +
               "\" dy=\"4\" text-anchor=\"end\">" + escaped(valueText(value)) + "</text>\n";
    }
    // Over less than three days the six labels would repeat dates, so they show the time of day
    // instead of the year.
    const bool withHours = span < 3 * 24 * 3600;
    for (int tick = 0; tick <= TimeTicks; ++tick) {
        const qint64 time = first + span * tick / TimeTicks;
        const QByteArray x = number(xOf(time));
        out += "<text x=\"" + x + "\" y=\"" + QByteArray::number(Height - Bottom + 16) +
               "\" text-anchor=\"middle\">" +
               escaped(QDateTime::fromSecsSinceEpoch(time, Qt::UTC)
                           .toString(withHours ? QStringLiteral("MM-dd HH:mm")
                                               : QStringLiteral("yyyy-MM-dd"))) +
               "</text>\n";
    }
    out += "<text x=\"" + QByteArray::number(Left) + "\" y=\"" + QByteArray::number(Height - 4) +
           "\">" + escaped(text.valueName) + " (times in UTC)</text>\n</g>\n";

    for (qsizetype i = 0; i < series.size(); ++i) {
        const ChartSeries &line = series[i];
        const QByteArray colour = Colours[size_t(i) % Colours.size()];
        // The group's stroke and fill pass down to its children, so the polyline has to switch
        // fill off and the legend text stroke off.
        out += "<g class=\"series\" data-series=\"" + escaped(line.name) + "\" data-points=\"" +
               QByteArray::number(line.points.size()) + "\" stroke=\"" + colour + "\" fill=\"" +
               colour + "\">\n<title>" + escaped(line.name) +
               "</title>\n<polyline fill=\"none\" "
               "stroke-width=\"2\" points=\"";
        for (const ChartPoint &point : line.points)
            out += number(xOf(point.time)) + ',' + number(yOf(point.value)) + ' ';
        out += "\"/>\n";
        // The three-argument arg() fills all places in one pass, so a series name with %2 in it
        // stays as it is.
        for (const ChartPoint &point : line.points)
            out += "<circle cx=\"" + number(xOf(point.time)) + "\" cy=\"" +
                   number(yOf(point.value)) + "\" r=\"2.5\" data-time=\"" +
                   escaped(isoTime(point.time)) + "\" data-value=\"" +
                   QByteArray::number(point.value) + "\"><title>" +
                   escaped(QStringLiteral("%1, %2: %3")
                               .arg(line.name, isoTime(point.time), valueText(point.value))) +
                   "</title></circle>\n";
        // The legend beside the plot.
        const QByteArray y = QByteArray::number(Top + 10 + 18 * int(i));
        out += "<rect x=\"" + QByteArray::number(Width - Right + 12) + "\" y=\"" + y +
               "\" width=\"12\" height=\"4\"/>\n<text x=\"" +
               QByteArray::number(Width - Right + 30) + "\" y=\"" + y +
               "\" dy=\"5\" stroke=\"none\" fill=\"#222\" font-size=\"12\">" + escaped(line.name) +
               "</text>\n</g>\n";
    }
    out += "</svg>\n";
    return out;
}

} // namespace report
