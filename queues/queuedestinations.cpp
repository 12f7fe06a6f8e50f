/*
 * Sorts the waiting mails of the Mail.Out folder by the domains they are addressed to and measures
 * each group as a queue of its own. For each listed file a bounded read fetches the header, its
 * folded lines are joined, and the address lines yield domains. The file's status then joins the
 * group of each domain, and measureFiles turns the groups into figures. No state outlives a call.
 */
#include "queues/queuedestinations.h"

#include "fileview/fileview.h"
#include "platform/filelist.h"
#include "platform/textfile.h"

#include <algorithm>
#include <map>
#include <optional>

namespace queues {

namespace {

// The header's lines with their continuations joined.
QList<QByteArray> unfoldedLines(const QByteArray &header)
{
    QList<QByteArray> lines;
    for (QByteArray line : header.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t'))
            lines.last() += ' ' + line.trimmed();
        else
            lines << line;
    }
    return lines;
}

bool isAddressByte(char c)
{
    return c > ' ' && c != '<' && c != '>' && c != ',' && c != ';' && c != '"' && c != '(' &&
           c != ')';
}

// The header block of the file at `path`: up to its first empty line, at
// most HeaderLimit bytes; nothing when it cannot be read (removed meanwhile,
// not a regular file).
std::optional<QByteArray> headerOf(const QString &path)
{
    QByteArray head;
    try {
        head = fileview::readViewFile(path, HeaderLimit).text;
    } catch (const platform::FileError &) {
        return std::nullopt;
    }
    // Both cuts run, the second on what the first left, so the earliest empty line of either kind
    // wins. With LF line ends and a CRLF pair in the body, the first cut lands in the body and the
    // second at the header's end.
    for (const QByteArray &end : {QByteArray("\r\n\r\n"), QByteArray("\n\n")}) {
        const qsizetype at = head.indexOf(end);
        if (at >= 0)
            head.truncate(at);
    }
    return head;
}

} // namespace

QList<QByteArray> recipientDomains(const QByteArray &header)
{
    QList<QByteArray> domains;
    for (const QByteArray &line : unfoldedLines(header)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name != "to" && name != "cc" && name != "bcc")
            continue;
        const QByteArray value = line.mid(colon + 1);
        for (qsizetype at = value.indexOf('@'); at >= 0; at = value.indexOf('@', at + 1)) {
            // The test for 0 comes first because value[at - 1] would otherwise read before the
            // value.
            if (at == 0 || !isAddressByte(value[at - 1]))
                continue; // no local part
            qsizetype end = at + 1;
            while (end < value.size() && isAddressByte(value[end]))
                ++end;
            const QByteArray domain = value.mid(at + 1, end - at - 1).toLower();
            if (!domain.isEmpty() && !domains.contains(domain))
                domains << domain;
        }
    }
    return domains;
}

std::vector<QueueAges> mailOutByDestination(const QString &serverPath, const QDateTime &now)
{
    const QString folder = fileview::entryDirectory(serverPath, QStringLiteral("Mail.Out"));
    std::map<QByteArray, std::vector<platform::FileStatus>> byDomain;
    for (const platform::FileStatus &file : platform::listFileStatus(folder)) {
        const std::optional<QByteArray> header = headerOf(fileview::joinPath(folder, file.name));
        // Neither placeholder can collide with a domain from a header, since isAddressByte refuses
        // parentheses.
        QList<QByteArray> domains =
            header ? recipientDomains(*header) : QList<QByteArray>{"(unreadable)"};
        if (domains.isEmpty())
            domains << "(none)";
        for (const QByteArray &domain : domains)
            byDomain[domain].push_back(file);
    }
    std::vector<QueueAges> queues;
    for (const auto &[domain, files] : byDomain) {
        QueueAges queue = measureFiles(files, now);
        queue.entry = QString::fromLatin1(domain);
        queues.push_back(std::move(queue));
    }
    // The map delivers the domains in byte order, and the stable sort keeps that order among
    // queues with equally many files.
    std::stable_sort(queues.begin(), queues.end(),
                     [](const QueueAges &a, const QueueAges &b) { return a.files > b.files; });
    return queues;
}

} // namespace queues
