#pragma once

// Late-bound automation calls: the program calls the server's object by method
// name with positional arguments, each by value or by reference, and receives
// variants. Implementations: the D-Bus client (dbusdispatch.h) and the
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

// What an article stream carries of each article (method NewsArtStreamPart).
enum class ArticlePart
{
    Text = 0,   // the whole text, as NewsArtText answers it
    Header = 1, // the text up to and including its first empty line (all of it without one)
    Size = 2,   // the length of the text only
};

// The texts of a range of article numbers of an open group, one number after
// the other in ascending order: what NewsArtText answers for each, without a
// call each, or the part of each the stream was opened for. Destroying the
// stream ends it, also on the server.
class ArticleStream
{
public:
    virtual ~ArticleStream() = default;

    // The next number and its text ("" where the group holds no article;
    // `held` tells such a number from an empty article). False after the
    // last number. Raises AutomationError where NewsArtText would fail for
    // the number (with the same message), or when the stream breaks off (the
    // server ended or closed the handle).
    virtual bool next(int32_t &artNo, QByteArray &text, bool &held) = 0;
    bool next(int32_t &artNo, QByteArray &text)
    {
        bool held = false;
        return next(artNo, text, held);
    }
    // next() for a stream of sizes: the length of the number's text (0 where
    // the group holds no article). A stream of texts answers their lengths.
    virtual bool nextSize(int32_t &artNo, int64_t &length, bool &held);
    // How many numbers a search stream has passed over so far, as holding
    // no article that the search can match; next() does not hand them out.
    virtual int64_t passedOver() const { return 0; }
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

    // Opens a stream of the texts of the numbers first..last (first <= last)
    // of the group open under `handle`. Null when no stream is offered: the
    // server does not know the method, or this object cannot carry it; the
    // caller then calls NewsArtText. Raises AutomationError for other failures.
    // Offers none by default.
    virtual std::unique_ptr<ArticleStream> openArticleStream(int32_t handle, int32_t first,
                                                             int32_t last);
    // openArticleStream() for `part` of each text (NewsArtStreamPart). Null
    // when no such stream is offered; the caller then reads the whole texts
    // as without it. Offers none by default.
    virtual std::unique_ptr<ArticleStream> openArticlePartStream(int32_t handle, int32_t first,
                                                                 int32_t last, ArticlePart part);
    // Opens the stream of first..last for a search of `pattern` (the bytes
    // the matcher compiles) in `scope` (0 whole text, 1 header, 2 body): the
    // server may pass over numbers whose articles cannot match. Null when the
    // server offers no such stream; the caller then walks every article.
    // Offers none by default.
    virtual std::unique_ptr<ArticleStream> openSearchStream(int32_t handle, int32_t first,
                                                            int32_t last, const QByteArray &pattern,
                                                            int32_t scope);
};

// Creates the automation object registered under `progId` (on Linux the
// well-known name on the user's session bus). Raises AutomationError when there
// is no session bus or no such service.
using DispatchFactory = std::function<std::unique_ptr<Dispatch>()>;

} // namespace platform
