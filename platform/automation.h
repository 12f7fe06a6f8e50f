#pragma once

// Late-bound automation calls: the program calls the server's object by method
// name with positional arguments, each by value or by reference, and receives
// variants, or for a method that answers with a stream, the stream's bytes.
// Implementations: the D-Bus client (dbusdispatch.h) and the
// in-process one that tests use (scripteddispatch.h).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform {

// A failed automation call or result conversion. The message is the server's
// description of the failure (or the bus's, when the server is gone).
class AutomationError : public std::runtime_error
{
public:
    // Why no server answered, when none did.
    enum class Reach
    {
        Answered,      // the server answered, with an error
        NoSessionBus,  // there is no session bus to look for the server on
        NotRegistered, // nobody owns the server's name on the bus
        NoAnswer,      // the server went away, stopped answering or is hung
    };

    explicit AutomationError(const QString &message, bool serverUnreachable = false);
    // `busErrorName`: the bus's name of the error, when the bus gave one.
    AutomationError(const QString &message, Reach reach, const QString &busErrorName);
    QString message() const { return QString::fromUtf8(what()); }
    // The server could not be reached or did not answer in time (gone, not
    // running, hung), as opposed to a server that answered with an error.
    bool serverUnreachable() const { return m_reach != Reach::Answered; }
    Reach reach() const { return m_reach; }
    QString busErrorName() const { return m_busErrorName; }

private:
    Reach m_reach;
    QString m_busErrorName;
};

// The automation variant: empty, Boolean, 32-bit integer or 8-bit string.
class Variant
{
public:
    enum class Type
    {
        Empty,
        Bool,
        Int,
        String
    };

    Variant() = default;
    Variant(bool value) : m_type(Type::Bool), m_int(value ? 1 : 0) {}
    Variant(int32_t value) : m_type(Type::Int), m_int(value) {}
    Variant(const QByteArray &value) : m_type(Type::String), m_string(value) {}
    Variant(const char *value) : m_type(Type::String), m_string(value) {}

    Type type() const { return m_type; }
    bool isEmpty() const { return m_type == Type::Empty; }

    // Conversions as an automation client makes them; a value that cannot be
    // converted raises AutomationError ("Type mismatch" or "Overflow").
    //  toBool:   empty -> false, integer -> non-zero, string "true"/"false" or a number
    //  toInt:    empty -> 0, true -> -1, false -> 0, string holding a decimal number
    //  toString: empty -> "", true -> "True", false -> "False", integer in decimal
    bool toBool() const;
    int32_t toInt() const;
    QByteArray toString() const;

    bool operator==(const Variant &other) const;

private:
    Type m_type = Type::Empty;
    int32_t m_int = 0;
    QByteArray m_string;
};

// One positional argument of a call.
struct Argument
{
    Variant value;
    bool byRef = false;

    static Argument byValue(const Variant &v) { return {v, false}; }
    static Argument byReference(const Variant &v) { return {v, true}; }
};
using Arguments = std::vector<Argument>;

// The reading end of a stream of bytes that a server hands out in answer to
// a call (over D-Bus a socket of this machine, carried in the reply).
// Destroying it ends the stream, also on the server.
class ByteStream
{
public:
    virtual ~ByteStream() = default;

    // Reads up to `size` bytes to `out`, waiting for the first of them: how
    // many it read, 0 at the end of the stream, or -1 when nothing came in
    // time or reading failed, with `why` saying which.
    virtual qint64 read(char *out, qint64 size, QString &why) = 0;
};

// The dispatch interface of an automation object.
class Dispatch
{
public:
    virtual ~Dispatch() = default;

    // Calls `method` and waits for its result. A by-reference argument that the
    // server changed is written back into `args`. Raises AutomationError.
    virtual Variant invoke(const QString &method, Arguments &args) = 0;
    // invoke() that waits at most `timeoutMs` for the answer, for queries
    // that must not hold the caller up; an implementation without timeouts
    // just calls invoke().
    virtual Variant invokeWithin(const QString &method, Arguments &args, int timeoutMs);

    // Calls `method` `count` times, with the arguments makeArgs(i) for call i,
    // and hands the results strictly in order to onResult(i, result). An
    // implementation may send calls ahead (up to `window` in flight) so that a
    // walk does not pay a full round trip per call; the calls the server sees
    // are the same as with invoke() in a loop. When onResult answers false the
    // series ends and results still in flight are dropped. An error raises
    // AutomationError after the results before it were delivered.
    // By-reference arguments are not written back here.
    virtual void invokeSeries(const QString &method, int count,
                              const std::function<Arguments(int)> &makeArgs,
                              const std::function<bool(int, const Variant &)> &onResult,
                              int window = 32);
    // invokeSeries that writes back the by-reference arguments as invoke()
    // does: onResult gets, beside call i's result, its arguments as the
    // server changed them.
    using WrittenBackResult = std::function<bool(int, const Variant &, const Arguments &)>;
    virtual void invokeSeriesWritingBack(const QString &method, int count,
                                         const std::function<Arguments(int)> &makeArgs,
                                         const WrittenBackResult &onResult, int window = 32);

    // Calls `method`, whose reply hands out a stream, and answers the
    // stream's reading end. Null when no stream is offered: the server does
    // not know the method, or this object cannot carry a stream; the caller
    // then does without, by calls. Raises AutomationError for other failures.
    // Offers none by default.
    virtual std::unique_ptr<ByteStream> openStream(const QString &method, const Arguments &args);
};

// Creates the automation object registered under `progId` (on Linux the
// well-known name on the user's session bus). Raises AutomationError when there
// is no session bus or no such service.
using DispatchFactory = std::function<std::unique_ptr<Dispatch>()>;

} // namespace platform
