/*
 * Gives the commands their shared Context and the parsing of common option values. The connection
 * is made lazily: corvane() creates it on the first call and hands out the same object until
 * disconnect() drops it, and groupIndex and readGroup build on it. Results go to one stream, while
 * notes, warnings, status and progress go to the other, so piped output holds results only. Text
 * meant for reading passes through the terminal encoder; write() sends bytes untouched. Failures
 * leave as CliError instead of return codes, except in flush(), which answers false.
 */
#include "cli/clicontext.h"

#include "run/walkthreads.h"
#include "text/groupnames.h"
#include "text/textlines.h"

#include <unistd.h>

namespace cli {

// Whether the error stream is a terminal is asked once, here; status() and startProgress() rely on
// the stored answer.
Context::Context(std::FILE *out, std::FILE *err, platform::DispatchFactory factory,
                 StopSignals *stopSignals)
    : m_out(out), m_err(err), m_errIsTerminal(::isatty(::fileno(err)) == 1),
      m_factory(std::move(factory)), m_stopSignals(stopSignals)
{
}

Context::~Context() = default;

TCorvane &Context::corvane()
{
    // A failed attempt leaves m_corvane null, so a later call tries to connect again.
    if (!m_corvane) {
        connection::ConnectFailure failure;
        m_corvane = TCorvane::Create(m_factory, &failure);
        if (!m_corvane)
            throw CliError(failure.userText());
    }
    return *m_corvane;
}

int32_t Context::groupIndex(const QByteArray &name)
{
    // Both lookups below run against the table loaded here, so the index belongs to the current
    // group list.
    TCorvane &corvane = this->corvane();
    if (!corvane.LoadGroups())
        throw CliError(QStringLiteral("cannot read the newsgroups of the server"));
    // The name's bytes as given, else the name in the form the outputs give
    // it (\xNN for a byte that is not UTF-8).
    if (const int32_t index = connection::findGroup(corvane, name); index >= 0)
        return index;
    const QByteArray listed = text::groupNameBytes(QString::fromLocal8Bit(name));
    if (const int32_t index = connection::findGroup(corvane, listed); index >= 0)
        return index;
    throw CliError(QStringLiteral("no newsgroup named \"%1\"").arg(text::groupNameText(name)));
}

int32_t Context::readGroup(const QByteArray &name)
{
    const int32_t index = groupIndex(name);
    // The index comes from the reload just done in groupIndex, so the figures are read for the
    // group that was named.
    if (!corvane().ReadGroupStats(index, false))
        throw CliError(
            QStringLiteral("cannot read the newsgroup \"%1\"").arg(text::groupNameText(name)));
    return index;
}

void Context::write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
}

void Context::writeLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        writeLine(line);
}

void Context::writeLine(const QByteArray &line)
{
    write(m_terminal.line(line));
    std::fputc('\n', m_out);
}

void Context::writeLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        write(m_terminal.encode(line));
        std::fputc('\n', m_out);
    }
}

bool Context::flush()
{
    // ferror also catches a write that failed earlier, when fflush itself has nothing left to
    // report.
    return std::fflush(m_out) == 0 && !std::ferror(m_out);
}

void Context::note(const QString &text)
{
    if (!quiet)
        std::fprintf(m_err, "%s\n", m_terminal.encode(text).constData());
}

void Context::warn(const QString &text)
{
    std::fprintf(m_err, "%s\n", m_terminal.encode(text).constData());
}

void Context::status(const QByteArray &text)
{
    if (m_errIsTerminal && !quiet)
        std::fprintf(m_err, "%s\n", m_terminal.line(text).constData());
}

std::unique_ptr<ProgressLine> Context::startProgress() const
{
    return std::make_unique<ProgressLine>(m_err, m_errIsTerminal && !quiet, 1000,
                                          ProgressLine::plainTerminal());
}

int32_t parseArticleNumber(const QString &text)
{
    bool ok = false;
    // toInt answers 0 for text that is no number or does not fit 32 bits, so only ok tells such
    // input from a real 0.
    const int32_t artNo = text.toInt(&ok);
    if (!ok)
        throw CliError(QStringLiteral("not an article number: \"%1\"").arg(text));
    return artNo;
}

QString oneOf(const QCommandLineParser &parser, const QString &name, const QStringList &choices)
{
    QString value = parser.value(name);
    if (choices.contains(value))
        return value;
    // With the choices text, csv and json this builds "text, csv or json".
    QString list = choices.mid(0, choices.size() - 1).join(QStringLiteral(", "));
    list += QStringLiteral(" or ") + choices.last();
    throw CliError(QStringLiteral("invalid value \"%1\" for --%2 (%3)").arg(value, name, list));
}

QCommandLineOption threadsOption(const QString &what)
{
    return {{QStringLiteral("j"), QStringLiteral("threads")},
            QStringLiteral("%1 on N threads, each reading a stream of its own (1 to %2; default: "
                           "the number of cores, at most %2).")
                .arg(what)
                .arg(run::kMaxWalkThreads),
            QStringLiteral("N")};
}

int threadsOf(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("threads")))
        return run::walkThreads();
    const QString value = parser.value(QStringLiteral("threads"));
    bool ok = false;
    const int threads = value.toInt(&ok);
    // "0", "4x" and anything above the maximum are refused, not clamped.
    if (!ok || threads < 1 || threads > run::kMaxWalkThreads)
        throw CliError(QStringLiteral("invalid value \"%1\" for --threads (a whole number from 1 "
                                      "to %2)")
                           .arg(value)
                           .arg(run::kMaxWalkThreads));
    return threads;
}

} // namespace cli
