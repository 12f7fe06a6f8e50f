#include "spoold/nntp/nntpsettings.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold::nntp {

namespace {

// Larger files are not login files; reading stops there.
constexpr qint64 kMaxCredentialsBytes = 64 * 1024;

} // namespace

quint16 Settings::effectivePort() const
{
    if (port != 0)
        return port;
    return security == Security::ImplicitTls ? 563 : 119;
}

QString Settings::endpoint() const
{
    const QString shown =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(effectivePort());
}

QString defaultBaseDir(const Settings &settings)
{
    QString name = settings.host + QLatin1Char('-') + QString::number(settings.effectivePort());
    name.replace(QLatin1Char(':'), QLatin1Char('_')); // IPv6
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvane-spoold-nntp/") + name;
}

bool isPostingAddress(const QByteArray &address)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    return form.match(QString::fromLatin1(address)).hasMatch();
}

bool parseServer(const QString &text, Settings *settings, QString *error)
{
    // A host name, an IPv4 address or a bracketed IPv6 address, and a port:
    // nothing that could name a path, a user or a second server.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?))(?::"
                       "(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("\"%1\" is not a news server: give HOST or HOST:PORT").arg(text);
        return false;
    }
    const QString v6 = match.captured(1);
    if (!v6.isEmpty() && QHostAddress(v6).protocol() != QAbstractSocket::IPv6Protocol) {
        *error = QStringLiteral("\"%1\" is not an IPv6 address").arg(v6);
        return false;
    }
    quint16 port = 0;
    if (match.hasCaptured(3) && !match.captured(3).isEmpty()) {
        const uint value = match.captured(3).toUInt();
        if (value < 1 || value > 65535) {
            *error = QStringLiteral("port %1 is outside 1..65535").arg(match.captured(3));
            return false;
        }
        port = quint16(value);
    }
    settings->host = v6.isEmpty() ? match.captured(2) : v6;
    settings->port = port;
    return true;
}

bool readCredentials(const QString &path, Settings *settings, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; such a
    // file is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the login file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot read the login file %1").arg(path);
        return false;
    }
    // Checked on the open file, so that it cannot be swapped after the check.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("the login file %1 is not a regular file").arg(path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *error = QStringLiteral("the login file %1 belongs to another user").arg(path);
        return false;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *error = QStringLiteral("the login file %1 may be read or changed by others; make it "
                                "readable by its owner only (chmod 600)")
                     .arg(path);
        return false;
    }
    if (st.st_size > kMaxCredentialsBytes) {
        *error = QStringLiteral("the login file %1 is larger than %2 bytes")
                     .arg(path)
                     .arg(kMaxCredentialsBytes);
        return false;
    }
    QByteArray user;
    QByteArray password;
    bool hasPassword = false;
    int lineNumber = 0;
    for (QByteArray line : file.readAll().split('\n')) {
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = equals < 0 ? QByteArray() : line.left(equals).trimmed();
        // The value is taken as it stands: a password may begin or end with
        // a blank.
        const QByteArray value = line.mid(equals + 1);
        if (key == "user") {
            user = value.trimmed();
        } else if (key == "password") {
            password = value;
            hasPassword = true;
        } else {
            // The line itself may hold the password: it is not shown.
            *error = QStringLiteral("line %1 of the login file %2 is neither \"user=...\" nor "
                                    "\"password=...\"")
                         .arg(lineNumber)
                         .arg(path);
            return false;
        }
    }
    if (user.isEmpty() || !hasPassword) {
        *error = QStringLiteral("the login file %1 needs a line \"user=...\" and a line "
                                "\"password=...\"")
                     .arg(path);
        return false;
    }
    // A line break or NUL would end the AUTHINFO command early and let the
    // rest be read as a command of its own.
    for (const QByteArray *value : {&user, &password}) {
        if (value->contains('\r') || value->contains('\0')) {
            *error = QStringLiteral("the login file %1 holds a control character in the user "
                                    "name or password")
                         .arg(path);
            return false;
        }
    }
    settings->user = user;
    settings->password = password;
    return true;
}

} // namespace spoold::nntp
