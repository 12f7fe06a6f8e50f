#include "connection/zbCorvane.h"
#include "connection/corvaneobject.h"

#include "connection/streamreader.h"
#include "inetdate/inetdate.h"
#include "platform/dbusdispatch.h"
#include "streamformat/articlestream.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

using platform::Argument;
using platform::Arguments;
using platform::Variant;

namespace {

Argument byRef(const Variant &value)
{
    return Argument::byReference(value);
}

Argument byVal(const Variant &value)
{
    return Argument::byValue(value);
}

// Averages go to the nearest integer with halves to the even neighbour; the
// quotient is taken in extended precision, which holds every 64-bit sum exactly.
int64_t roundedQuotient(int64_t dividend, int64_t divisor)
{
    return std::llrint(static_cast<long double>(dividend) / static_cast<long double>(divisor));
}

int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Adds two article counts with the wrap-around of 32-bit integers, without the
// undefined behaviour of a signed overflow.
int32_t addCounts(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<int64_t>(a) + b);
}

// A part of a whole in percent: divide first, then multiply by 100. A zero
// total has no shares; they read as 0.
long double sharePercent(int64_t part, int64_t total)
{
    if (total == 0)
        return 0;
    return static_cast<long double>(part) / static_cast<long double>(total) * 100;
}

// Takes a group's value into the running minimum and maximum, each with the
// index of the group where it occurs.
template <typename T>
void foldExtremes(T value, int32_t index, T &min, int32_t &minGroup, T &max, int32_t &maxGroup)
{
    if (value < min) {
        min = value;
        minGroup = index;
    } else if (value > max) {
        max = value;
        maxGroup = index;
    }
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

QByteArray asciiUpper(const QByteArray &text)
{
    QByteArray upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return asciiUpper(c); });
    return upper;
}

// Whether `key` (already upper-cased) stands at `pos` of `text`, blind to the
// case of ASCII letters in the text.
bool keyAt(const QByteArray &text, qsizetype pos, const QByteArray &key)
{
    if (text.size() - pos < key.size())
        return false;
    for (qsizetype k = 0; k < key.size(); ++k) {
        if (asciiUpper(text[pos + k]) != key[k])
            return false;
    }
    return true;
}

// Removes everything up to and including the first '='; nothing when there is none.
QByteArray afterEquals(const QByteArray &value)
{
    return value.mid(value.indexOf('=') + 1);
}

// What a walk reads of each article: a part of its text and, for a search,
// what the search looks for, so that the server may pass over articles that
// cannot match.
struct WalkRequest
{
    streamformat::Part part = streamformat::WholeText;
    const QByteArray *pattern = nullptr; // a search's, else null
    streamformat::Scope scope = streamformat::Scope::HeaderAndBody;
    // Gets the message of an article over the size limit, which the walk
    // then passes over; when null such an article's error is raised.
    const std::function<void(const QString &message)> *tooLarge = nullptr;
};

using RecordVisitor = std::function<bool(const connection::ArticleRecord &record)>;
using PassedOverCounter = std::function<bool(int64_t count)>;

// The streams that can serve `request`, in the order they are asked for: the
// one made for it (the search's, the part's), then the whole texts, which
// serve every walk.
std::vector<connection::StreamRequest> streamsFor(const WalkRequest &request, int32_t handle,
                                                  int32_t first, int32_t last)
{
    std::vector<connection::StreamRequest> streams;
    if (request.pattern)
        streams.push_back(
            connection::searchStream(handle, first, last, *request.pattern, request.scope));
    else if (request.part != streamformat::WholeText)
        streams.push_back(connection::partStream(handle, first, last, request.part));
    streams.push_back(connection::textStream(handle, first, last));
    return streams;
}

// The first stream of streamsFor() that the server offers for first..last;
// null when it offers none.
std::unique_ptr<connection::StreamWalk> openWalk(platform::Dispatch &server, int32_t handle,
                                                 int32_t first, int32_t last,
                                                 const WalkRequest &request)
{
    for (const connection::StreamRequest &asked : streamsFor(request, handle, first, last)) {
        if (std::unique_ptr<connection::RecordReader> records =
                connection::openRecords(server, asked))
            return std::make_unique<connection::StreamWalk>(std::move(records), request.part);
    }
    return nullptr;
}

// Walks first..last of the group open under `handle` for `request`: through
// the first stream of streamsFor() that the server offers, else by calls.
// `visit` gets the part asked for of every text whatever carried it (a header
// part is cut here from a whole text, a size measured on it); `passedOver`
// gets the counts of numbers that a search stream passed over, in walk order,
// before the article that follows them and once more at the end. False when
// either ended the walk.
bool walk(platform::Dispatch &server, int32_t handle, int32_t first, int32_t last,
          const WalkRequest &request, const RecordVisitor &visit,
          const PassedOverCounter &passedOver = {})
{
    if (first > last)
        return true;
    // A server that streams the range sends it in one go; ending the walk
    // early closes the stream, which stops the server's writer.
    if (const std::unique_ptr<connection::StreamWalk> stream =
            openWalk(server, handle, first, last, request))
        return stream->run(visit, passedOver,
                           request.tooLarge ? *request.tooLarge
                                            : connection::StreamWalk::TooLarge());

    connection::ArticleRecord record;
    const auto deliver = [&] {
        connection::keepPart(record, request.part);
        return visit(record);
    };
    // Otherwise the calls go out as a series so the transport may pipeline
    // them. A range wider than one series can count is walked in several.
    // Calls cannot tell a missing article from an empty one: every number
    // counts as held.
    bool goOn = true;
    for (int64_t start = first; goOn && start <= last;) {
        const int count =
            int(std::min<int64_t>(int64_t(last) - start + 1, std::numeric_limits<int>::max()));
        server.invokeSeries(
            QStringLiteral("NewsArtText"), count,
            [handle, start](int i) {
                return Arguments{byRef(handle), byVal(int32_t(start + i))};
            },
            [&](int i, const Variant &text) {
                record.artNo = int32_t(start + i);
                record.text = text.toString();
                record.length = record.text.size();
                record.held = true;
                goOn = deliver();
                return goOn;
            });
        start += count;
    }
    return goOn;
}

// A walk's records as texts, for the visitors that want them so.
RecordVisitor textsTo(const connection::HeldArticleVisitor &visit)
{
    return [&visit](const connection::ArticleRecord &record) {
        return visit(record.artNo, record.text, record.held);
    };
}

const TGroupInfo &groupAt(const std::vector<TGroupInfo> &groups, int32_t groupIndex)
{
    if (groupIndex < 0 || size_t(groupIndex) >= groups.size())
        throw std::out_of_range("Group index " + std::to_string(groupIndex) +
                                " is outside the group table of " + std::to_string(groups.size()) +
                                " entries");
    return groups[size_t(groupIndex)];
}

} // namespace

namespace connection {

QString unreachableText(platform::AutomationError::Reach why, const QString &busErrorName)
{
    using Reach = platform::AutomationError::Reach;
    const QString how =
        QStringLiteral("with \"corvane-spoold --base DIR\" (a demo: \"corvane-spoold --demo\"), "
                       "or name its base directory in ~/.config/corvane-spoold.conf "
                       "(\"base = DIR\") for the session bus to start it.");
    QString text;
    switch (why) {
    case Reach::NoSessionBus:
        text = QStringLiteral("There is no session bus to find the Corvane server on. Set "
                              "DBUS_SESSION_BUS_ADDRESS to the address of the session bus that "
                              "the server runs on.");
        break;
    case Reach::NotRegistered:
        text = QStringLiteral("No Corvane server runs on this session bus: no program has "
                              "registered the name \"%1\". ")
                   .arg(corvaneProgId()) +
               QStringLiteral("Start one ") + how;
        break;
    case Reach::NoAnswer:
    case Reach::Answered:
        text = QStringLiteral("The Corvane server is not answering: it has stopped or is hung. "
                              "Start it again ") +
               how;
        break;
    }
    if (!busErrorName.isEmpty())
        text += QStringLiteral(" (D-Bus error: %1)").arg(busErrorName);
    return text;
}

QString ConnectFailure::userText() const
{
    return serverUnreachable ? unreachableText(reach, busErrorName)
                             : QStringLiteral("Cannot connect to the Corvane server: ") + reason;
}

} // namespace connection

std::unique_ptr<TCorvane> TCorvane::Create(const platform::DispatchFactory &factory,
                                           connection::ConnectFailure *failure)
{
    // Nothing of a failed connection reaches the caller: no object, no error.
    try {
        std::unique_ptr<TCorvane> corvane(new TCorvane);
        corvane->Server = factory();
        if (!corvane->Server) {
            if (failure)
                *failure = {QStringLiteral("the server did not answer"), true,
                            platform::AutomationError::Reach::NoAnswer, QString()};
            return nullptr;
        }
        Arguments none;
        corvane->ServerPath =
            corvane->Server->invoke(QStringLiteral("ControlGetPath"), none).toString();
        corvane->ServerVersion =
            corvane->Server->invoke(QStringLiteral("ControlGetVersion"), none).toString();
        corvane->ServerInfo =
            corvane->Server->invoke(QStringLiteral("ControlGetInfo"), none).toString();
        return corvane;
    } catch (const platform::AutomationError &error) {
        if (failure)
            *failure = {error.message(), error.serverUnreachable(), error.reach(),
                        error.busErrorName()};
    } catch (const std::exception &error) {
        if (failure)
            *failure = {QString::fromUtf8(error.what()), false, {}, {}};
    } catch (...) {
        if (failure)
            *failure = {QStringLiteral("unknown error"), false, {}, {}};
    }
    return nullptr;
}

TCorvane::~TCorvane()
{
    // No call on the server here: only the automation object is released.
    Reset();
    Articles.clear();
    Server.reset();
}

void TCorvane::Reset()
{
    GroupCount = ArticlesTotal = ArticlesMin = ArticlesMax = ArticlesAvg = 0;
    BytesTotal = BytesMin = BytesMax = BytesAvg = 0;
    ArticlesMinGroup = ArticlesMaxGroup = BytesMinGroup = BytesMaxGroup = 0;
    Groups.clear();
}

bool TCorvane::LoadGroups()
{
    try {
        Reset();
        Arguments none;
        const int32_t count = Server->invoke(QStringLiteral("NewsGrpCount"), none).toInt();
        GroupCount = count;
        if (count < 0)
            return false;
        Groups.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            Groups[size_t(i)] = TGroupInfo{};
            Groups[size_t(i)].Index = i;
            Arguments args{byVal(i)};
            Groups[size_t(i)].Name = Server->invoke(QStringLiteral("NewsGrpName"), args).toString();
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TCorvane::IsIdle()
{
    Arguments none;
    return Server->invokeWithin(QStringLiteral("ControlIsIdle"), none, IdleQueryTimeoutMs).toBool();
}

int32_t TCorvane::ThreadCount()
{
    Arguments none;
    return Server->invokeWithin(QStringLiteral("ControlThreadCount"), none, IdleQueryTimeoutMs)
        .toInt();
}

int32_t TCorvane::OpenGroup(const QByteArray &GroupName)
{
    Arguments args{byRef(GroupName)};
    return Server->invoke(QStringLiteral("NewsGrpOpen"), args).toInt();
}

QByteArray TCorvane::ArtText(int32_t Handle, int32_t ArtNo)
{
    Arguments args{byRef(Handle), byRef(ArtNo)};
    return Server->invoke(QStringLiteral("NewsArtText"), args).toString();
}

void TCorvane::CloseGroup(int32_t Handle)
{
    Arguments args{byRef(Handle)};
    Server->invoke(QStringLiteral("NewsGrpClose"), args);
}

TCorvane::GroupHandle::GroupHandle(TCorvane &corvane, const QByteArray &groupName)
    : m_corvane(corvane), m_handle(corvane.OpenGroup(groupName))
{
}

TCorvane::GroupHandle::~GroupHandle()
{
    // Still open only on an error path: that error is the one to report, and
    // a server that has gone away fails here as well.
    try {
        close();
    } catch (const std::exception &) {
    }
}

void TCorvane::GroupHandle::close()
{
    if (isOpen())
        m_corvane.CloseGroup(std::exchange(m_handle, -1));
}

bool TCorvane::WalkArticles(int32_t Handle, int32_t first, int32_t last,
                            const connection::ArticleVisitor &visit)
{
    return WalkArticles(Handle, first, last, [&visit](int32_t artNo, const QByteArray &text, bool) {
        return visit(artNo, text);
    });
}

bool TCorvane::WalkArticles(int32_t Handle, int32_t first, int32_t last,
                            const connection::HeldArticleVisitor &visit)
{
    return walk(*Server, Handle, first, last, {}, textsTo(visit));
}

bool TCorvane::WalkArticleHeaders(int32_t Handle, int32_t first, int32_t last,
                                  const connection::HeldArticleVisitor &visit)
{
    return walk(*Server, Handle, first, last, {streamformat::HeaderPart}, textsTo(visit));
}

bool TCorvane::WalkArticleSizes(int32_t Handle, int32_t first, int32_t last,
                                const connection::ArticleSizeVisitor &visit)
{
    return walk(*Server, Handle, first, last, {streamformat::SizeOnly},
                [&visit](const connection::ArticleRecord &record) {
                    return visit(record.artNo, record.length, record.held);
                });
}

bool TCorvane::WalkSearch(int32_t Handle, int32_t first, int32_t last, const QByteArray &Pattern,
                          streamformat::Scope scope, const connection::HeldArticleVisitor &visit,
                          const std::function<bool(int64_t count)> &passedOver,
                          const std::function<void(const QString &message)> &tooLarge)
{
    return walk(*Server, Handle, first, last,
                {streamformat::partOf(scope), &Pattern, scope, &tooLarge}, textsTo(visit),
                passedOver);
}

std::unique_ptr<connection::StreamWalk> TCorvane::OpenSearchWalk(int32_t Handle, int32_t first,
                                                                 int32_t last,
                                                                 const QByteArray &Pattern,
                                                                 streamformat::Scope scope)
{
    return openWalk(*Server, Handle, first, last, {streamformat::partOf(scope), &Pattern, scope});
}

std::unique_ptr<connection::StreamWalk>
TCorvane::OpenPartWalk(int32_t Handle, int32_t first, int32_t last, streamformat::Part part)
{
    return openWalk(*Server, Handle, first, last, {part});
}

bool TCorvane::ReadGroupStats(int32_t GroupIndex, bool Detailed)
{
    if (GroupIndex < 0 || size_t(GroupIndex) >= Groups.size())
        return false;
    TGroupInfo &group = Groups[size_t(GroupIndex)];

    try {
        GroupHandle opened(*this, group.Name);
        if (!opened.isOpen())
            return false;
        const int32_t handle = opened.handle();

        auto handleCall = [this, handle](const QString &method) {
            Arguments args{byRef(handle)};
            return Server->invoke(method, args).toInt();
        };
        group.ArticleCount = handleCall(QStringLiteral("NewsArtCount"));
        group.ArtNoMin = handleCall(QStringLiteral("NewsArtNoMin"));
        group.ArtNoMax = handleCall(QStringLiteral("NewsArtNoMax"));

        if (Detailed && group.ArticleCount > 0) {
            // Each length is folded in as it arrives, so a walk that breaks
            // off leaves the figures of the articles read so far. A number the
            // stream says holds no article is no article of length 0; calls
            // cannot tell the two apart, so there every number counts. Only
            // the sizes are asked for where the server can send them alone.
            group.Bytes = group.BytesMin = group.BytesMax = 0;
            bool first = true;
            WalkArticleSizes(handle, group.ArtNoMin, group.ArtNoMax,
                             [&group, &first](int32_t, int64_t size, bool held) {
                                 if (!held)
                                     return true;
                                 const int32_t length = clampToInt32(size);
                                 if (first) {
                                     first = false;
                                     group.Bytes = length;
                                     group.BytesMin = length;
                                     group.BytesMax = length;
                                 } else {
                                     group.Bytes += length;
                                     if (length < group.BytesMin)
                                         group.BytesMin = length;
                                     else if (length > group.BytesMax)
                                         group.BytesMax = length;
                                 }
                                 return true;
                             });
            // The server's count is the divisor, not the number of texts fetched.
            group.BytesAvg = clampToInt32(roundedQuotient(group.Bytes, group.ArticleCount));
        }

        opened.close();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TCorvane::ReadGroupRanges(const std::vector<int32_t> &GroupIndexes)
{
    struct Opened
    {
        size_t group;
        int32_t handle;
        int32_t count = 0;
        int32_t min = 0;
        int32_t max = 0;
    };
    std::vector<Opened> opened;
    const auto handleArgs = [&opened](int i) { return Arguments{byRef(opened[size_t(i)].handle)}; };
    bool read = true;
    try {
        // One by one: a handle whose reply a failed series dropped could
        // not be closed.
        for (const int32_t index : GroupIndexes) {
            if (index < 0 || size_t(index) >= Groups.size())
                continue;
            const int32_t handle = OpenGroup(Groups[size_t(index)].Name);
            if (handle >= 0)
                opened.push_back({size_t(index), handle});
        }
        const auto series = [&](const QString &method, int32_t Opened::*field) {
            Server->invokeSeries(method, int(opened.size()), handleArgs,
                                 [&](int i, const Variant &value) {
                                     opened[size_t(i)].*field = value.toInt();
                                     return true;
                                 });
        };
        series(QStringLiteral("NewsArtCount"), &Opened::count);
        series(QStringLiteral("NewsArtNoMin"), &Opened::min);
        series(QStringLiteral("NewsArtNoMax"), &Opened::max);
    } catch (const std::exception &) {
        read = false;
    }
    // Every close is sent before the first reply is awaited, so that a
    // failed one leaves none of the others open.
    try {
        Server->invokeSeries(
            QStringLiteral("NewsGrpClose"), int(opened.size()), handleArgs,
            [](int, const Variant &) { return true; }, std::max<int>(int(opened.size()), 1));
    } catch (const std::exception &) {
        read = false;
    }
    if (!read) {
        for (const int32_t index : GroupIndexes)
            ReadGroupStats(index, false);
        return;
    }
    for (const Opened &group : opened) {
        TGroupInfo &info = Groups[group.group];
        info.ArticleCount = group.count;
        info.ArtNoMin = group.min;
        info.ArtNoMax = group.max;
    }
}

bool TCorvane::ReadAllStats(bool Detailed, const TProgressEvent &Progress)
{
    const TProgressEvent &report = Progress ? Progress : OnProgress;
    bool result = true;
    const int32_t total = int32_t(Groups.size());
    for (int32_t i = 0; i < total; ++i) {
        if (!ReadGroupStats(i, Detailed))
            result = false;
        const TGroupInfo &group = Groups[size_t(i)];
        if (i == 0) {
            ArticlesTotal = ArticlesMin = ArticlesMax = group.ArticleCount;
            ArticlesMinGroup = ArticlesMaxGroup = 0;
            if (Detailed) {
                BytesTotal = BytesMin = BytesMax = group.Bytes;
                BytesMinGroup = BytesMaxGroup = 0;
            }
        } else {
            // Only a strictly smaller or greater value replaces the current one,
            // so of equal extremes the group with the lowest index is named.
            ArticlesTotal = addCounts(ArticlesTotal, group.ArticleCount);
            foldExtremes(group.ArticleCount, i, ArticlesMin, ArticlesMinGroup, ArticlesMax,
                         ArticlesMaxGroup);
            if (Detailed) {
                BytesTotal += group.Bytes;
                foldExtremes(group.Bytes, i, BytesMin, BytesMinGroup, BytesMax, BytesMaxGroup);
            }
        }
        if (report && !report(group.Name, total, i + 1))
            return false;
    }

    if (GroupCount > 0) {
        ArticlesAvg = clampToInt32(roundedQuotient(ArticlesTotal, GroupCount));
        // Bytes per group, like the article average.
        if (Detailed && ArticlesTotal > 0)
            BytesAvg = roundedQuotient(BytesTotal, GroupCount);
    }
    for (TGroupInfo &group : Groups) {
        group.ArticlesPercent = sharePercent(group.ArticleCount, ArticlesTotal);
        if (Detailed)
            group.BytesPercent = sharePercent(group.Bytes, BytesTotal);
    }
    return result;
}

QByteArray TCorvane::GetArticle(int32_t GroupIndex, int32_t ArtNo, bool Export)
{
    if (GroupIndex < 0 || size_t(GroupIndex) >= Groups.size())
        return {};
    const TGroupInfo &group = Groups[size_t(GroupIndex)];
    if (ArtNo < group.ArtNoMin || ArtNo > group.ArtNoMax)
        return {};
    GroupHandle opened(*this, group.Name);
    if (!opened.isOpen())
        return {};
    Arguments args{byRef(opened.handle()), byRef(ArtNo)};
    QByteArray text =
        Server
            ->invoke(Export ? QStringLiteral("NewsArtTextExport") : QStringLiteral("NewsArtText"),
                     args)
            .toString();
    opened.close();
    return text;
}

QByteArray TCorvane::ExtractHeader(const QByteArray &Text)
{
    const qsizetype end = connection::headerEnd(Text);
    if (end < 0)
        return {};
    return Text.left(end);
}

QByteArray TCorvane::GetHeaderField(const QByteArray &Text, const QByteArray &FieldName)
{
    const QByteArray key = asciiUpper(FieldName) + ": ";

    if (key.startsWith("H_")) {
        // Pseudo-fields are read out of the server's info header.
        QByteArray value = GetHeaderField(Text, QByteArrayLiteral("x-corvane-info"));
        if (key == "H_SCORE: ") {
            value = afterEquals(value);
            const qsizetype blank = value.indexOf(' ');
            if (blank >= 0)
                value.truncate(blank);
        } else if (key == "H_RECEIVED: ") {
            value = afterEquals(afterEquals(value));
        }
        return value;
    }

    // The key counts only where a line starts, so that a field whose name ends
    // in the key (X-Forwarded-From: before From:) is not taken for it; the first
    // line that starts with the key wins.
    for (qsizetype lineStart = 0; lineStart >= 0;) {
        if (keyAt(Text, lineStart, key)) {
            const qsizetype valueStart = lineStart + key.size();
            const qsizetype lineEnd = Text.indexOf("\r\n", valueStart);
            return lineEnd < 0 ? Text.mid(valueStart) : Text.mid(valueStart, lineEnd - valueStart);
        }
        const qsizetype lineEnd = Text.indexOf("\r\n", lineStart);
        lineStart = lineEnd < 0 ? -1 : lineEnd + 2;
    }
    return {};
}

QByteArray TCorvane::ArticleSummary(const QByteArray &header)
{
    const QByteArray subject = GetHeaderField(header, QByteArrayLiteral("subject"));
    const QByteArray from = GetHeaderField(header, QByteArrayLiteral("from"));
    const QByteArray date = GetHeaderField(header, QByteArrayLiteral("date"));
    return subject + " (FROM: " + from + ", DATE: " + date + ")";
}

QByteArray TCorvane::GetScoreList(int32_t GroupIndex)
{
    Arguments args{byRef(groupAt(Groups, GroupIndex).Name)};
    return Server->invoke(QStringLiteral("NewsScoreListFor"), args).toString();
}

bool TCorvane::ListArticles(int32_t GroupIndex, const TProgressEvent &Progress)
{
    const TProgressEvent &report = Progress ? Progress : OnProgress;
    Articles.clear();
    if (GroupIndex < 0 || size_t(GroupIndex) >= Groups.size())
        return false;
    GroupHandle opened(*this, Groups[size_t(GroupIndex)].Name);
    if (!opened.isOpen())
        return false;
    // The refresh opens and closes a handle of its own while this one stays open.
    if (!ReadGroupStats(GroupIndex, false))
        return false;

    // The range and the progress total are taken once: articles that arrive
    // during the walk are not listed.
    const TGroupInfo &group = Groups[size_t(GroupIndex)];
    const int32_t total = group.ArticleCount;
    // A summary needs the header only: the bodies are not fetched.
    QByteArray lastLine;
    WalkArticleHeaders(
        opened.handle(), group.ArtNoMin, group.ArtNoMax,
        [this, total, &lastLine, &report](int32_t artNo, const QByteArray &article, bool) {
            if (!article.isEmpty()) {
                lastLine = ArticleSummary(ExtractHeader(article));
                Articles.push_back({lastLine, artNo});
            }
            if (report)
                report(lastLine, total, int32_t(Articles.size()));
            return true;
        });
    opened.close();
    return true;
}

int32_t TCorvane::TestScore(int32_t GroupIndex, int32_t ArtNo, QByteArray &ResultText)
{
    return scoreText(GroupIndex, GetArticle(GroupIndex, ArtNo, false), ResultText);
}

int32_t TCorvane::scoreText(int32_t groupIndex, const QByteArray &text, QByteArray &resultText)
{
    Arguments args{byRef(groupAt(Groups, groupIndex).Name), byVal(text), byRef(resultText)};
    const Variant score = Server->invoke(QStringLiteral("NewsScoreTest"), args);
    resultText = args[2].value.toString();
    return score.toInt();
}

void TCorvane::scoreTexts(
    int32_t groupIndex, const std::vector<QByteArray> &texts,
    const std::function<bool(size_t index, int32_t score, const QByteArray &explanation)> &onScore)
{
    // The server keeps 32 score tests waiting for all its clients together
    // and refuses more: one client sends a quarter of them ahead.
    static_assert(ScoreCallsAhead <= 32 / 4);
    const QByteArray &name = groupAt(Groups, groupIndex).Name;
    Server->invokeSeriesWritingBack(
        QStringLiteral("NewsScoreTest"), int(texts.size()),
        [&](int i) {
            return Arguments{byRef(name), byVal(texts[size_t(i)]), byRef(QByteArray())};
        },
        [&](int i, const Variant &score, const Arguments &args) {
            return onScore(size_t(i), score.toInt(), args[2].value.toString());
        },
        ScoreCallsAhead);
}

bool TCorvane::PostArticle(const QByteArray &Newsgroups, const QByteArray &From,
                           const QByteArray &Subject, const QByteArray &Body)
{
    const QByteArray date = InetDateStr(QDateTime::currentDateTime());
    const QByteArray article = "Newsgroups: " + Newsgroups + "\r\nFrom: " + From +
                               "\r\nSubject: " + Subject + "\r\nDate: " + date + "\r\n\r\n" + Body;
    Arguments args{byRef(article), byVal(QByteArray()), byVal(true), byVal(false)};
    return Server->invoke(QStringLiteral("NewsImport"), args).toBool();
}

namespace connection {

qsizetype headerEnd(const QByteArray &text)
{
    const size_t end = streamformat::headerEndFrom({text.constData(), size_t(text.size())}, 0);
    return end == std::string_view::npos ? -1 : qsizetype(end) - 4;
}

int32_t findGroup(const TCorvane &corvane, const QByteArray &name)
{
    for (const TGroupInfo &group : corvane.Groups) {
        if (group.Name == name)
            return group.Index;
    }
    return -1;
}

} // namespace connection
