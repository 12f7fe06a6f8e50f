/*
 * Builds metrics in the Prometheus text format by appending to one growing buffer. A family is
 * started first, which writes its HELP and TYPE lines and keeps its name; the samples and
 * histograms that follow put that name in front of their lines until the next family starts. Label
 * values and help texts pass through the same escaping, and doubles through one number format.
 */
#include "text/prometheustext.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace text {

namespace {

bool isNameChar(char c, bool first, bool colonAllowed)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
        return true;
    if (c == ':')
        return colonAllowed;
    return !first && c >= '0' && c <= '9';
}

bool isValidName(const QByteArray &name, bool colonAllowed)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isNameChar(name[i], i == 0, colonAllowed))
            return false;
    }
    return !name.isEmpty();
}

// UTF-8 in which every lone surrogate is U+FFFD: Qt's own encoder would turn
// it into "?", which hides that the name had such a byte.
QByteArray validUtf8(const QString &text)
{
    QString clean = text;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        // A proper pair is stepped over as a whole; otherwise its second half would be taken for a
        // lone surrogate.
        if (clean[i].isHighSurrogate() && i + 1 < clean.size() && clean[i + 1].isLowSurrogate())
            ++i;
        else if (clean[i].isSurrogate())
            clean[i] = QChar::ReplacementCharacter;
    }
    return clean.toUtf8();
}

QByteArray escaped(const QString &text, bool quote)
{
    QByteArray bytes = validUtf8(text);
    // Has to come first: later it would double the backslashes that the other two replacements put
    // in.
    bytes.replace('\\', "\\\\");
    if (quote)
        bytes.replace('"', "\\\"");
    bytes.replace('\n', "\\n");
    return bytes;
}

} // namespace

QByteArray prometheusLabelValue(const QString &value)
{
    return escaped(value, true);
}

QByteArray prometheusHelp(const QString &help)
{
    return escaped(help, false);
}

QByteArray prometheusValue(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // The shortest digits that read back as the same double, so 0.1 stays "0.1".
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void PrometheusText::family(const QByteArray &name, const QString &help, const QByteArray &type)
{
    Q_ASSERT_X(isValidName(name, true), "PrometheusText::family", name.constData());
    m_family = name;
    m_text += "# HELP " + name + ' ' + prometheusHelp(help) + '\n';
    m_text += "# TYPE " + name + ' ' + type + '\n';
}

// Writes everything up to the value, including the space before it: labels a=1 and b=2 give the
// name, the suffix and then {a="1",b="2"}. Without labels the braces are left out.
void PrometheusText::sampleStart(const Labels &labels, const QByteArray &suffix)
{
    Q_ASSERT_X(!m_family.isEmpty(), "PrometheusText::sample", "no family started");
    m_text += m_family + suffix;
    if (labels.isEmpty()) {
        m_text += ' ';
        return;
    }
    char separator = '{';
    for (const auto &[name, value] : labels) {
        Q_ASSERT_X(isValidName(name, false), "PrometheusText::sample", name.constData());
        m_text += separator + name + "=\"" + prometheusLabelValue(value) + '"';
        separator = ',';
    }
    m_text += "} ";
}

void PrometheusText::sample(const Labels &labels, qint64 value)
{
    sampleStart(labels);
    m_text += QByteArray::number(value) + '\n';
}

void PrometheusText::sample(const Labels &labels, double value)
{
    sampleStart(labels);
    m_text += prometheusValue(value) + '\n';
}

// Buckets are cumulative: observations 5, 1, 2, 2 with edges 2 and 4 give the counts 3 and 3, then
// 4 for +Inf, a sum of 10 and a count of 4. The edges are written in the order given.
void PrometheusText::histogram(const Labels &labels, const QList<double> &edges,
                               const QList<double> &observations)
{
    QList<double> sorted = observations;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (const double value : sorted)
        sum += value;
    Labels withEdge = labels;
    // The last label is a placeholder whose value is replaced for each bucket; the sum and the
    // count use `labels`, without it.
    withEdge.append({"le", QString()});
    for (const double edge : edges) {
        withEdge.last().second = QString::fromLatin1(prometheusValue(edge));
        sampleStart(withEdge, "_bucket");
        // upper_bound goes past observations equal to the edge, so they count as within the
        // bucket.
        const auto atMost = std::upper_bound(sorted.cbegin(), sorted.cend(), edge);
        m_text += QByteArray::number(qint64(atMost - sorted.cbegin())) + '\n';
    }
    withEdge.last().second = QStringLiteral("+Inf");
    sampleStart(withEdge, "_bucket");
    m_text += QByteArray::number(sorted.size()) + '\n';
    sampleStart(labels, "_sum");
    m_text += prometheusValue(sum) + '\n';
    sampleStart(labels, "_count");
    m_text += QByteArray::number(sorted.size()) + '\n';
}

} // namespace text
