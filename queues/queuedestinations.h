#pragma once

// The outgoing mail queue by destination, as Postfix's qshape shows it: per
// recipient domain (of the To, Cc and Bcc lines of each waiting mail) the
// files, their size and their ages. A mail to several domains counts once for
// each; one whose header names no address counts for "(none)". Only the
// header is read, at most HeaderLimit bytes of each file.

#include "queues/queueages.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace queues {

inline constexpr qsizetype HeaderLimit = 64 * 1024;

// The recipient domains that `header` names, lower case, each once, in the
// order named.
QList<QByteArray> recipientDomains(const QByteArray &header);

// Mail.Out of the server whose base directory is `serverPath`, one QueueAges
// per domain (its entry the domain), most files first. A folder that cannot
// be read raises platform::FileError; a file that cannot be read counts for
// "(unreadable)".
std::vector<QueueAges> mailOutByDestination(const QString &serverPath, const QDateTime &now);

} // namespace queues
