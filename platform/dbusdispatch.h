#pragma once

// The automation object of a server reached over D-Bus.
//
// Calls are late-bound: a method name and positional arguments become one
// method call message (Int -> "i", Bool -> "b", String -> "ay"); the reply's
// first argument is a variant holding b, i or ay. D-Bus has no by-reference
// arguments, so a server that changes some returns their new values as extra
// out arguments; they belong to the last in-arguments of the call, in order,
// and are written back where the caller passed that argument by reference.
//
// The bus finds (and if need be starts) the server. When the server then
// offers a private peer-to-peer address (through the method its caller names,
// answering the address as a string), calls go straight to it over that
// connection, saving the bus daemon's hop; when it offers none, calls keep
// going through the bus. If the peer connection breaks
// (the server died), the failing call raises AutomationError and the next one
// looks the server up on the bus again, so a restarted server is reached.
//
// Every call blocks the calling thread without running a nested event loop
// and ends after a timeout at the latest.

#include "platform/automation.h"

#include <QDBusConnection>
#include <QSet>

#include <optional>

class QDBusMessage;

namespace platform {

class DBusDispatch final : public Dispatch
{
public:
    static constexpr int DefaultTimeoutMs = 30000;

    // Talks to the object `path` with interface `interface` that `service`
    // owns on `bus`, and asks it for a peer-to-peer address with the method
    // `peerAddressMethod` (none asked when it is empty). Raises
    // AutomationError when that question fails for any reason other than the
    // server not knowing the method.
    DBusDispatch(const QDBusConnection &bus, const QString &service, const QString &path,
                 const QString &interface, const QString &peerAddressMethod = {},
                 int timeoutMs = DefaultTimeoutMs);
    ~DBusDispatch() override;

    DBusDispatch(const DBusDispatch &) = delete;
    DBusDispatch &operator=(const DBusDispatch &) = delete;

    Variant invoke(const QString &method, Arguments &args) override;
    Variant invokeWithin(const QString &method, Arguments &args, int timeoutMs) override;

    // Sends up to `window` calls ahead on one connection and takes their
    // replies in order. The server receives the calls in the same order as
    // from invoke() in a loop; when the series ends early (onResult answers
    // false, or a call fails) the calls already sent ahead have still reached
    // the server and their results are dropped, so use it for calls without
    // side effects. makeArgs(i) may run before onResult(i - 1).
    void invokeSeries(const QString &method, int count,
                      const std::function<Arguments(int)> &makeArgs,
                      const std::function<bool(int, const Variant &)> &onResult,
                      int window = 32) override;
    void invokeSeriesWritingBack(const QString &method, int count,
                                 const std::function<Arguments(int)> &makeArgs,
                                 const WrittenBackResult &onResult, int window = 32) override;

    // Reads the stream from the socket the reply carries, waiting at most the
    // timeout for each piece of data. Null also when a connection cannot
    // pass the socket. A method the server did not know is not asked again
    // until the server is looked up anew (after a lost peer connection): a
    // server without streams is asked each stream method once.
    std::unique_ptr<ByteStream> openStream(const QString &method, const Arguments &args) override;

    // Whether calls currently go over a direct peer-to-peer connection.
    bool isPeerToPeer() const { return m_peer.has_value(); }
    // The peer-to-peer address in use, or an empty string.
    QString peerAddress() const { return m_peerAddress; }

    int timeout() const { return m_timeoutMs; }
    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    void findPeer();
    void connectPeer(const QString &address);
    void dropPeer();
    QDBusConnection route();
    QDBusMessage buildCall(const QString &method, const Arguments &args) const;
    // Raises the AutomationError of an error reply; notes a broken peer
    // connection so that the next call looks the server up on the bus again.
    [[noreturn]] void raiseFailure(const QDBusMessage &reply);
    // The series of invokeSeries, writing back by-reference arguments when
    // `writeBack` is set.
    void series(const QString &method, int count, const std::function<Arguments(int)> &makeArgs,
                const WrittenBackResult &onResult, int window, bool writeBack);

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QString m_interface;
    QString m_peerAddressMethod;
    int m_timeoutMs;
    std::optional<QDBusConnection> m_peer;
    QString m_peerName;
    QString m_peerAddress;
    bool m_lookAgain = false;
    QSet<QString> m_unknownStreams; // stream methods the server did not know
};

// Creates the automation object registered under `progId`: the well-known name
// `progId` on the user's session bus (object path `progId` with "/" for ".",
// interface `progId`), started by D-Bus activation when no one owns the name.
// Raises AutomationError when there is no session bus, no such service, or
// `progId` is not a valid bus name.
// `peerAddressMethod`: see DBusDispatch.
std::unique_ptr<Dispatch> createAutomationObject(const QString &progId,
                                                 const QString &peerAddressMethod = {});
// The same on a given bus connection.
std::unique_ptr<Dispatch> createAutomationObject(const QString &progId, const QDBusConnection &bus,
                                                 const QString &peerAddressMethod = {});

} // namespace platform
