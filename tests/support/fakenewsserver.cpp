/*
 * Answers NNTP commands from groups in memory. One thread accepts connections and gives each its
 * own thread, which reads a line, builds the answer and sends it, until QUIT, a closed connection,
 * a drop or the destructor ends it. The groups and the counts of articles asked for are shared
 * under one lock; the limits and switches a test changes while clients are connected are atomics.
 * Posted articles go into the same groups, so later commands find them.
 */
#include "tests/support/fakenewsserver.h"

#include "tests/support/loopbacksocket.h"

#include <QByteArrayList>
#include <QMutexLocker>
#include <QScopeGuard>

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Makes a multi-line NNTP block: a line starting with a dot gets a second one, and a lone dot ends
// the block. The replacement only finds dots after a line end, so the first line is handled apart.
// ".a\r\n" becomes "..a\r\n.\r\n". The text has to end in CR LF, or the closing dot would not
// stand on its own line.
QByteArray stuffed(const QByteArray &text)
{
    QByteArray block = text;
    if (block.startsWith('.'))
        block.prepend('.');
    block.replace("\r\n.", "\r\n..");
    return block + ".\r\n";
}

} // namespace

FakeNewsServer::FakeNewsServer(std::map<QByteArray, Group> groups) : m_groups(std::move(groups))
{
    m_listenFd = loopback::listen(&m_port);
    // Started last, when the listening socket and all members the thread uses are ready.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FakeNewsServer::~FakeNewsServer()
{
    // The order matters: the flag lets the loops end, and the acceptor is joined first because it
    // alone adds to m_threads. After that the list can be walked without a lock.
    m_stop = true;
    m_acceptor.join();
    for (std::thread &thread : m_threads)
        thread.join();
    ::close(m_listenFd);
}

int FakeNewsServer::asked(const QByteArray &command) const
{
    const QMutexLocker lock(&m_lock);
    // Uses find, as the operator[] of a map would add an entry and cannot be used in a const
    // method.
    const auto found = m_asked.find(command);
    return found == m_asked.end() ? 0 : found->second;
}

std::map<QByteArray, FakeNewsServer::Group> FakeNewsServer::groups() const
{
    const QMutexLocker lock(&m_lock);
    return m_groups;
}

void FakeNewsServer::dropConnections()
{
    // Closes nothing itself: each connection compares this number with the one it started with and
    // ends when they differ. Later connections start with the new number.
    ++m_generation;
}

void FakeNewsServer::acceptLoop()
{
    while (!m_stop) {
        const int fd = loopback::accept(m_listenFd, 50);
        // No connection this time; the loop goes round and looks at m_stop again.
        if (fd < 0)
            continue;
        // Counts refused connections too, since the limit is checked later, in serve().
        ++m_accepted;
        m_threads.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void FakeNewsServer::serve(int fd)
{
    const int mine = m_generation;
    // Balances the increment below on every way out, the refusal included. With a limit of 2, a
    // third connection raises the count to 3, is refused and brings it back to 2.
    const auto closed = qScopeGuard([this] { --m_open; });
    if (++m_open > m_maxOpen) {
        ++m_refused;
        loopback::sendAll(fd, "502 too many connections\r\n");
        return;
    }
    loopback::sendAll(fd, "200 fake news server ready\r\n");
    // Lives as long as the connection and is also passed to answer(), so that POST reads on from
    // the same buffer.
    QByteArray pending;
    QByteArray selected;
    QByteArray line;
    while (loopback::readLine(fd, pending, &line,
                              [this, mine] { return !m_stop && m_generation == mine; })) {
        if (line == "QUIT") {
            loopback::sendAll(fd, "205 bye\r\n");
            return;
        }
        send(fd, answer(line, &selected, fd, pending), mine);
    }
}

void FakeNewsServer::send(int fd, const QByteArray &bytes, int generation)
{
    if (m_drip.load().count() == 0) {
        loopback::sendAll(fd, bytes);
        return;
    }
    // A drop or shutdown is noticed between bytes, so a slow answer does not have to be finished
    // first.
    for (qsizetype i = 0; i < bytes.size() && !m_stop && m_generation == generation; ++i) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would end the test process.
        if (::send(fd, bytes.constData() + i, 1, MSG_NOSIGNAL) != 1)
            return; // the client went away
        std::this_thread::sleep_for(m_drip.load());
    }
}

QByteArray FakeNewsServer::answer(const QByteArray &line, QByteArray *selected, int fd,
                                  QByteArray &pending)
{
    const QByteArrayList words = line.split(' ');
    // Only the verb ignores case; QUIT and LIST ACTIVE are compared as whole lines, in capitals.
    const QByteArray verb = words.value(0).toUpper();
    if (verb == "MODE")
        return "200 reader mode\r\n";
    if (line == "LIST ACTIVE") {
        QByteArray list = "215 active follows\r\n";
        const QMutexLocker lock(&m_lock);
        for (const auto &[name, group] : m_groups) {
            // An empty group is reported with high 0 and low 1, a range that holds no number.
            const qint64 high = group.empty() ? 0 : group.rbegin()->first;
            const qint64 low = group.empty() ? 1 : group.begin()->first;
            list +=
                name + ' ' + QByteArray::number(high) + ' ' + QByteArray::number(low) + " y\r\n";
        }
        return list + ".\r\n";
    }
    if (verb == "GROUP" && words.size() == 2) {
        const QMutexLocker lock(&m_lock);
        const auto found = m_groups.find(words[1]);
        // Leaves before the selection is changed, so an unknown group keeps the earlier one
        // selected.
        if (found == m_groups.end())
            return "411 no such group\r\n";
        *selected = words[1];
        const Group &group = found->second;
        const qint64 low = group.empty() ? 1 : group.begin()->first;
        const qint64 high = group.empty() ? 0 : group.rbegin()->first;
        return "211 " + QByteArray::number(qint64(group.size())) + ' ' + QByteArray::number(low) +
               ' ' + QByteArray::number(high) + ' ' + words[1] + "\r\n";
    }
    if ((verb == "ARTICLE" || verb == "HEAD") && words.size() == 2) {
        if (selected->isEmpty())
            return "412 no group selected\r\n";
        const QMutexLocker lock(&m_lock);
        // The entry exists, because GROUP selects only names it has found and no group is ever
        // removed.
        const Group &group = m_groups[*selected];
        const auto found = group.find(words[1].toLongLong());
        if (found == group.end())
            return "423 no article with that number\r\n";
        // Reached only when the article exists, so a 423 answer is not counted.
        ++m_asked[verb];
        const QByteArray status = " " + words[1] + " <" + words[1] + "@fake>\r\n";
        if (verb == "ARTICLE")
            return "220" + status + stuffed(found->second);
        // The header lines without the empty line after them.
        const qsizetype end = found->second.indexOf("\r\n\r\n");
        // Keeps the line end of the last header line: in "A: 1\r\n\r\nx" the gap is at 4, and the
        // first 6 bytes are sent.
        return "221" + status + stuffed(end < 0 ? found->second : found->second.left(end + 2));
    }
    if (verb == "POST") {
        // Sent from here because the client waits for it before sending the text. The lock is not
        // taken until the whole article has been read.
        loopback::sendAll(fd, "340 send the article\r\n");
        QByteArray text;
        QByteArray received;
        // Undoes the dot stuffing, so "..a" is stored as ".a", and gives each line its CR LF back.
        while (loopback::readLine(fd, pending, &received, [this] { return !m_stop.load(); }) &&
               received != ".")
            text += (received.startsWith('.') ? received.mid(1) : received) + "\r\n";
        const qsizetype headerEnd = text.indexOf("\r\n\r\n");
        const qsizetype at = text.indexOf("Newsgroups: ");
        // Also refuses a text without an empty line: headerEnd is then -1 and any position is
        // greater.
        if (at < 0 || at > headerEnd)
            return "441 no Newsgroups header\r\n";
        // 12 is the length of "Newsgroups: ". With "Newsgroups: misc\r\n" at 0 the line ends at
        // 16, which leaves 4 characters, "misc". The whole value is looked up as one name.
        const QByteArray name = text.mid(at + 12, text.indexOf("\r\n", at) - at - 12);
        const QMutexLocker lock(&m_lock);
        const auto found = m_groups.find(name);
        if (found == m_groups.end())
            return "441 no such group\r\n";
        // One above the highest number, so numbers keep rising; an empty group starts at 1.
        const qint64 next = found->second.empty() ? 1 : found->second.rbegin()->first + 1;
        found->second[next] = text;
        return "240 article received\r\n";
    }
    return "500 what?\r\n";
}
