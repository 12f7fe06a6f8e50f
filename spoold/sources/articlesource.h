#pragma once

// Where the automation object finds its newsgroups and articles: the spool on
// disk, or a news server reached over NNTP. The object only asks; each source
// answers in its own way and says in a SourceError, in words for the user,
// why it could not.

#include "spoold/store/readresults.h"
#include "streamformat/articlestream.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <atomic>
#include <stdexcept>

namespace spoold::sources {

class SourceError : public std::runtime_error
{
public:
    explicit SourceError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class ArticleSource
{
public:
    virtual ~ArticleSource() = default;

    // Whether answers wait on another machine: the automation object then
    // asks beside the bus thread, which goes on serving other clients.
    virtual bool isRemote() const { return false; }
    // Ends every wait on another machine at once, and refuses what is asked
    // later: the server is ending.
    virtual void stopWaiting() {}

    // One line for ControlGetInfo: what is served, from where.
    virtual QString describe() const = 0;
    // The newsgroups, sorted by name (bytewise).
    virtual QByteArrayList groups() const = 0;
    virtual bool hasGroup(const QByteArray &group) const = 0;
    virtual store::GroupStats stats(const QByteArray &group) const = 0;
    virtual store::ReadResult readArticle(const QByteArray &group, int number,
                                          QByteArray *text) const = 0;
    // Writes the article stream records of first..last of `group` to `fd`
    // (see streamformat/articlestream.h), carrying `part` of each article,
    // looking at `stop` between records; false when the stream ended early.
    // Runs on a thread of its own; `fd` stays open.
    virtual bool writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                             streamformat::Part part, const std::atomic_bool &stop) const = 0;
    // The stream of first..last for a search of `pattern` in `scope`: a
    // source that knows which articles cannot match leaves them out, marked
    // as passed over (streamformat::PassedOver), and sends of the others what
    // the scope reads (streamformat::partOf). By default every article is
    // sent whole, which serves every pattern and scope: a source's header
    // part need not be cut from the whole text as the client cuts it (a news
    // server's HEAD brings the header of an article over the size limit,
    // whose text would be refused).
    virtual bool writeSearchStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                                   const QByteArray & /*pattern*/, streamformat::Scope /*scope*/,
                                   const std::atomic_bool &stop) const
    {
        return writeStream(group, fd, first, last, streamformat::WholeText, stop);
    }
};

} // namespace spoold::sources
