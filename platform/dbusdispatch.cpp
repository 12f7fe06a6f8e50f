#include "platform/dbusdispatch.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAutomation, "zedora.platform.automation", QtInfoMsg)

namespace platform {

namespace {

// Activation may have to start the server first, which takes longer than a call.
constexpr int StartTimeoutMs = 60000;
constexpr int DefaultTimeoutMs = DBusDispatch::DefaultTimeoutMs;

QString errorText(const QString &name, const QString &message)
{
    return QStringLiteral("%1: %2").arg(name, message);
}

// What the bus's error says of the server: nobody owns its name, nobody
// answered, or it answered (with an error).
AutomationError::Reach reachOf(const QString &name)
{
    // A server the bus was to start on demand that ended at once (one that
    // is not set up) registered nothing either.
    if (name == QDBusError::errorString(QDBusError::ServiceUnknown) ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return AutomationError::Reach::NotRegistered;
    for (const QDBusError::ErrorType type :
         {QDBusError::Disconnected, QDBusError::NoReply, QDBusError::NoServer, QDBusError::Timeout,
          QDBusError::TimedOut})
        if (name == QDBusError::errorString(type))
            return AutomationError::Reach::NoAnswer;
    return AutomationError::Reach::Answered;
}

AutomationError busError(const QString &name, const QString &message)
{
    return AutomationError(errorText(name, message), reachOf(name), name);
}

[[noreturn]] void raiseBadReply(const QString &method, const QDBusMessage &reply)
{
    throw AutomationError(errorText(QDBusError::errorString(QDBusError::InvalidSignature),
                                    QStringLiteral("unexpected reply to %1 with signature \"%2\"")
                                        .arg(method, reply.signature())));
}

[[noreturn]] void raiseNoBus(const QDBusConnection &bus)
{
    const QDBusError error = bus.lastError();
    const QString name =
        error.isValid() ? error.name() : QDBusError::errorString(QDBusError::Disconnected);
    const QString message =
        error.isValid() ? error.message() : QStringLiteral("not connected to the session bus");
    throw AutomationError(errorText(name, message), AutomationError::Reach::NoSessionBus, name);
}

QVariant toDBus(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::Bool:
        return QVariant(value.toBool());
    case Variant::Type::Int:
        return QVariant(int(value.toInt()));
    case Variant::Type::String:
        return QVariant(value.toString());
    case Variant::Type::Empty:
        break;
    }
    return {};
}

// A value the contract allows in results: b, i or ay, optionally wrapped in a
// variant where `unwrap` says so.
std::optional<Variant> fromDBus(const QVariant &value, bool unwrap)
{
    const QMetaType type = value.metaType();
    if (unwrap && type == QMetaType::fromType<QDBusVariant>())
        return fromDBus(value.value<QDBusVariant>().variant(), false);
    if (type == QMetaType::fromType<bool>())
        return Variant(value.toBool());
    if (type == QMetaType::fromType<int>())
        return Variant(int32_t(value.toInt()));
    if (type == QMetaType::fromType<QByteArray>())
        return Variant(value.toByteArray());
    return std::nullopt;
}

void checkArguments(const QString &method, const Arguments &args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].value.isEmpty())
            throw AutomationError(
                QStringLiteral(
                    "Argument %1 of %2 is empty; an empty value cannot be sent to the server")
                    .arg(i + 1)
                    .arg(method));
    }
}

// Converts a normal reply: the result first, then the new values of the last
// by-reference arguments, which are written back only when `writeBack` is given.
Variant convertReply(const QString &method, const QDBusMessage &reply, Arguments *writeBack)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        raiseBadReply(method, reply);
    const QList<QVariant> out = reply.arguments();
    if (out.isEmpty() || out.first().metaType() != QMetaType::fromType<QDBusVariant>())
        raiseBadReply(method, reply);
    const std::optional<Variant> result = fromDBus(out.first(), true);
    if (!result)
        raiseBadReply(method, reply);
    if (!writeBack)
        return *result;

    const qsizetype extra = out.size() - 1;
    if (extra > qsizetype(writeBack->size()))
        raiseBadReply(method, reply);
    // Convert everything before changing anything, so a bad reply leaves the
    // caller's arguments as they were.
    std::vector<Variant> values;
    for (qsizetype j = 0; j < extra; ++j) {
        const std::optional<Variant> value = fromDBus(out.at(j + 1), true);
        if (!value)
            raiseBadReply(method, reply);
        values.push_back(*value);
    }
    const size_t first = writeBack->size() - size_t(extra);
    for (size_t j = 0; j < values.size(); ++j) {
        Argument &target = (*writeBack)[first + j];
        if (target.byRef)
            target.value = values[j];
    }
    return *result;
}

// Asks the bus daemon itself; raises its error.
QDBusMessage busDaemonCall(const QDBusConnection &bus, const QString &method,
                           const QList<QVariant> &args, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw busError(reply.errorName(), reply.errorMessage());
    return reply;
}

// Only a local socket keeps article texts on this machine and lets the server
// check who connects. An address may list several transports, each of which
// would be tried, so all of them must be local.
bool isLocalAddress(const QString &address)
{
    const QStringList transports = address.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return !transports.isEmpty() &&
           std::all_of(transports.begin(), transports.end(), [](const QString &transport) {
               return transport.startsWith(QLatin1String("unix:"));
           });
}

bool isUnknownMethod(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == QDBusError::errorString(QDBusError::UnknownMethod) ||
           name == QDBusError::errorString(QDBusError::UnknownInterface);
}

// The reading end of a stream's socket, waited on with poll() so that a
// server that stops sending cannot hold the reader for longer than a call.
class SocketStream final : public ByteStream
{
public:
    // Takes over `fd`.
    SocketStream(int fd, int timeoutMs) : m_fd(fd), m_timeoutMs(timeoutMs) {}
    ~SocketStream() override { ::close(m_fd); }

    SocketStream(const SocketStream &) = delete;
    SocketStream &operator=(const SocketStream &) = delete;

    qint64 read(char *out, qint64 size, QString &why) override
    {
        for (;;) {
            pollfd ready{m_fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, m_timeoutMs);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                why = QStringLiteral("the server sent nothing for %1 ms").arg(m_timeoutMs);
                return -1;
            }
            const ssize_t n = ::read(m_fd, out, size_t(size));
            if (n >= 0)
                return n;
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // A server that went away with data unread resets the socket:
            // for the reader that is the end of the stream.
            if (errno == ECONNRESET)
                return 0;
            why = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
    }

private:
    int m_fd;
    int m_timeoutMs;
};

} // namespace

DBusDispatch::DBusDispatch(const QDBusConnection &bus, const QString &service, const QString &path,
                           const QString &interface, const QString &peerAddressMethod,
                           int timeoutMs)
    : m_bus(bus), m_service(service), m_path(path), m_interface(interface),
      m_peerAddressMethod(peerAddressMethod), m_timeoutMs(timeoutMs)
{
    findPeer();
}

DBusDispatch::~DBusDispatch()
{
    dropPeer();
}

void DBusDispatch::findPeer()
{
    if (!m_bus.isConnected())
        raiseNoBus(m_bus);
    if (m_peerAddressMethod.isEmpty())
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(m_service, m_path, m_interface, m_peerAddressMethod);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A server without a private address of its own is served over the bus.
        if (isUnknownMethod(reply))
            return;
        throw busError(reply.errorName(), reply.errorMessage());
    }
    const QList<QVariant> out = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || out.size() != 1 ||
        out.first().metaType() != QMetaType::fromType<QString>())
        raiseBadReply(call.member(), reply);

    const QString address = out.first().toString();
    if (address.isEmpty())
        return;
    if (!isLocalAddress(address)) {
        qCWarning(lcAutomation) << "ignoring non-local peer address offered by" << m_service;
        return;
    }
    connectPeer(address);
}

void DBusDispatch::connectPeer(const QString &address)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("zedora-automation-peer-%1").arg(++serial);
    const QDBusConnection peer = QDBusConnection::connectToPeer(address, name);
    // One blocking call before any other: a QtDBus server holds back the calls
    // of a new connection until it has set the connection up and may then take
    // calls sent ahead out of order. It also proves the object answers there.
    const QDBusMessage check =
        peer.isConnected() ? peer.call(QDBusMessage::createMethodCall(
                                           QString(), m_path, m_interface, m_peerAddressMethod),
                                       QDBus::Block, m_timeoutMs)
                           : QDBusMessage::createError(peer.lastError());
    if (check.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcAutomation) << "peer connection to" << m_service
                                << "failed, using the bus:" << check.errorMessage();
        QDBusConnection::disconnectFromPeer(name);
        return;
    }
    qCDebug(lcAutomation) << "talking to" << m_service << "peer-to-peer";
    m_peer = peer;
    m_peerName = name;
    m_peerAddress = address;
}

void DBusDispatch::dropPeer()
{
    if (!m_peer)
        return;
    m_peer.reset();
    // Without this Qt would hand back the dead connection under this name.
    QDBusConnection::disconnectFromPeer(m_peerName);
    m_peerName.clear();
    m_peerAddress.clear();
}

QDBusConnection DBusDispatch::route()
{
    if (m_lookAgain) {
        findPeer();
        m_lookAgain = false;
        m_unknownStreams.clear();
    }
    return m_peer ? *m_peer : m_bus;
}

QDBusMessage DBusDispatch::buildCall(const QString &method, const Arguments &args) const
{
    // A peer connection has no bus names: the other end is the server itself.
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_peer ? QString() : m_service, m_path, m_interface, method);
    QList<QVariant> values;
    values.reserve(qsizetype(args.size()));
    for (const Argument &arg : args)
        values.append(toDBus(arg.value));
    call.setArguments(values);
    return call;
}

void DBusDispatch::raiseFailure(const QDBusMessage &reply)
{
    if (m_peer && !m_peer->isConnected()) {
        qCWarning(lcAutomation) << "peer connection to" << m_service << "lost";
        dropPeer();
        m_lookAgain = true;
    }
    throw busError(reply.errorName(), reply.errorMessage());
}

Variant DBusDispatch::invokeWithin(const QString &method, Arguments &args, int timeoutMs)
{
    const int usual = std::exchange(m_timeoutMs, timeoutMs);
    const auto restore = qScopeGuard([&] { m_timeoutMs = usual; });
    return invoke(method, args);
}

Variant DBusDispatch::invoke(const QString &method, Arguments &args)
{
    checkArguments(method, args);
    const QDBusConnection connection = route();
    const QDBusMessage reply = connection.call(buildCall(method, args), QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        raiseFailure(reply);
    return convertReply(method, reply, &args);
}

void DBusDispatch::invokeSeries(const QString &method, int count,
                                const std::function<Arguments(int)> &makeArgs,
                                const std::function<bool(int, const Variant &)> &onResult,
                                int window)
{
    series(
        method, count, makeArgs,
        [&onResult](int i, const Variant &result, const Arguments &) {
            return onResult(i, result);
        },
        window, false);
}

void DBusDispatch::invokeSeriesWritingBack(const QString &method, int count,
                                           const std::function<Arguments(int)> &makeArgs,
                                           const WrittenBackResult &onResult, int window)
{
    series(method, count, makeArgs, onResult, window, true);
}

void DBusDispatch::series(const QString &method, int count,
                          const std::function<Arguments(int)> &makeArgs,
                          const WrittenBackResult &onResult, int window, bool writeBack)
{
    if (count <= 0)
        return;
    window = std::max(window, 1);
    const QDBusConnection connection = route();

    // Each call with its arguments, which its reply may change.
    std::deque<std::pair<QDBusPendingCall, Arguments>> inFlight;
    int sent = 0;
    // A call whose arguments could not be built ends the series there, after
    // the results before it were delivered.
    int stopAt = count;
    std::exception_ptr stopReason;

    for (int i = 0; i < count; ++i) {
        while (sent < stopAt && sent - i < window) {
            try {
                Arguments args = makeArgs(sent);
                checkArguments(method, args);
                QDBusPendingCall call = connection.asyncCall(buildCall(method, args), m_timeoutMs);
                inFlight.emplace_back(std::move(call), std::move(args));
                ++sent;
            } catch (...) {
                stopReason = std::current_exception();
                stopAt = sent;
            }
        }
        if (i == stopAt)
            std::rethrow_exception(stopReason);

        auto [call, args] = std::move(inFlight.front());
        inFlight.pop_front();
        // Waits on a condition variable; QtDBus reads the socket in its own thread.
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            inFlight.clear(); // the results still on their way are not wanted
            raiseFailure(reply);
        }
        const Variant result = convertReply(method, reply, writeBack ? &args : nullptr);
        if (!onResult(i, result, args))
            return;
    }
}

std::unique_ptr<ByteStream> DBusDispatch::openStream(const QString &method, const Arguments &args)
{
    // A server found anew (after a lost peer connection) may know the method.
    if (m_unknownStreams.contains(method) && !m_lookAgain)
        return nullptr;
    checkArguments(method, args);
    const QDBusConnection connection = route();
    if (!(connection.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return nullptr;
    const QDBusMessage reply = connection.call(buildCall(method, args), QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A server that speaks only the classic interface is read call by call.
        if (isUnknownMethod(reply)) {
            m_unknownStreams.insert(method);
            return nullptr;
        }
        if (reply.errorName() == QDBusError::errorString(QDBusError::NotSupported))
            return nullptr;
        raiseFailure(reply);
    }
    const QList<QVariant> out = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || out.size() != 1 ||
        out.first().metaType() != QMetaType::fromType<QDBusUnixFileDescriptor>())
        raiseBadReply(method, reply);
    // The reply's descriptor closes with the reply; the stream keeps a copy.
    const QDBusUnixFileDescriptor socket = out.first().value<QDBusUnixFileDescriptor>();
    const int fd = socket.isValid() ? fcntl(socket.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        raiseBadReply(method, reply);
    return std::make_unique<SocketStream>(fd, m_timeoutMs);
}

std::unique_ptr<Dispatch> createAutomationObject(const QString &progId, const QDBusConnection &bus,
                                                 const QString &peerAddressMethod)
{
    // A ProgID names a bus service, an object path and an interface at once, so
    // it must be valid as all three: dotted identifiers.
    static const QRegularExpression validId(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$"));
    if (progId.size() > 255 || !validId.match(progId).hasMatch())
        throw AutomationError(QStringLiteral("Invalid class string: \"%1\"").arg(progId));
    if (!bus.isConnected())
        raiseNoBus(bus);

    // The bus answers StartServiceByName only for names with a service file,
    // even when someone owns the name, so ask for an owner first.
    const QDBusMessage owned =
        busDaemonCall(bus, QStringLiteral("NameHasOwner"), {progId}, DefaultTimeoutMs);
    if (!owned.arguments().value(0).toBool())
        busDaemonCall(bus, QStringLiteral("StartServiceByName"), {progId, uint(0)}, StartTimeoutMs);

    QString path = progId;
    path.replace(QLatin1Char('.'), QLatin1Char('/')).prepend(QLatin1Char('/'));
    return std::make_unique<DBusDispatch>(bus, progId, path, progId, peerAddressMethod);
}

std::unique_ptr<Dispatch> createAutomationObject(const QString &progId,
                                                 const QString &peerAddressMethod)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        raiseNoBus(bus);
    return createAutomationObject(progId, bus, peerAddressMethod);
}

} // namespace platform
