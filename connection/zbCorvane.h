#pragma once

// TCorvane: the program's only door to the Corvane server. It holds the
// server's automation object, the group table, the statistics of the last run
// and the article list of the Scores page.

#include "platform/automation.h"
#include "streamformat/articlestream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One newsgroup's entry of TCorvane::Groups.
struct TGroupInfo
{
    int32_t Index = 0;
    QByteArray Name;
    int32_t ArticleCount = 0;
    int32_t ArtNoMin = 0;
    int32_t ArtNoMax = 0;
    int64_t Bytes = 0; // 64-bit: a group may hold more than 2 GiB of articles
    int32_t BytesMin = 0;
    int32_t BytesMax = 0;
    int32_t BytesAvg = 0;
    long double ArticlesPercent = 0;
    long double BytesPercent = 0;
};

// Progress of a long run: a line to show, the number of parts of the whole run
// and the number done. Answers true to go on.
using TProgressEvent = std::function<bool(const QByteArray &text, int32_t total, int32_t current)>;

namespace connection {

class StreamWalk;

// One line of TCorvane::Articles: an article's summary with its number.
struct ArticleItem
{
    QByteArray Line;
    int32_t ArtNo = 0;
};

// Receives one article of a walk: its number and its text (empty where the
// server holds no article). Answers false to end the walk.
using ArticleVisitor = std::function<bool(int32_t artNo, const QByteArray &text)>;
// The same with `held`: false where the server said that the number holds no
// article. Servers that answer by calls cannot say so: every number counts
// as held there.
using HeldArticleVisitor = std::function<bool(int32_t artNo, const QByteArray &text, bool held)>;
// Receives the length of one article's text in a walk of sizes, `held` as
// above.
using ArticleSizeVisitor = std::function<bool(int32_t artNo, int64_t length, bool held)>;

// What a user is told when no server answers, and what to do about it: the
// bus's name of the error, when there is one, comes last as a detail.
QString unreachableText(platform::AutomationError::Reach why, const QString &busErrorName);

// Why TCorvane::Create gave no connection.
struct ConnectFailure
{
    QString reason;                 // the error's text, as the bus or server gave it
    bool serverUnreachable = false; // nobody answered, as opposed to an error reply
    platform::AutomationError::Reach reach = platform::AutomationError::Reach::Answered;
    QString busErrorName;

    // The sentence for the user: unreachableText, or the server's reason.
    QString userText() const;
};

// Where the header of an article text ends: the position of its first
// CR LF CR LF (the empty line), or -1 when it has none.
qsizetype headerEnd(const QByteArray &text);

} // namespace connection

class TCorvane
{
public:
    // The idle queries are asked from the window's idle hook: a server that
    // does not answer must not freeze the window for long.
    static constexpr int IdleQueryTimeoutMs = 1000;

    // Connects through the automation object that `factory` creates and reads
    // the server's path, version and info. Fails quietly: any error gives a null
    // result and no exception; `failure`, when given, then says why.
    static std::unique_ptr<TCorvane> Create(const platform::DispatchFactory &factory,
                                            connection::ConnectFailure *failure = nullptr);
    ~TCorvane();

    TCorvane(const TCorvane &) = delete;
    TCorvane &operator=(const TCorvane &) = delete;

    void Reset();
    bool LoadGroups();
    bool IsIdle();
    int32_t ThreadCount();
    int32_t OpenGroup(const QByteArray &GroupName);
    QByteArray ArtText(int32_t Handle, int32_t ArtNo);
    void CloseGroup(int32_t Handle);

    // A group opened for the length of a scope and closed on every way out of
    // it, errors included: the server frees a handle only when the client
    // goes away and caps the handles of all clients, so one left open by an
    // error would stay lost for the whole session.
    class GroupHandle
    {
    public:
        GroupHandle(TCorvane &corvane, const QByteArray &groupName);
        ~GroupHandle();
        GroupHandle(const GroupHandle &) = delete;
        GroupHandle &operator=(const GroupHandle &) = delete;

        // The server answers a negative handle for a group it cannot open.
        bool isOpen() const { return m_handle >= 0; }
        int32_t handle() const { return m_handle; }
        // Closes the handle now, raising the server's error.
        void close();

    private:
        TCorvane &m_corvane;
        int32_t m_handle;
    };

    // Fetches the texts of the numbers `first`..`last` of the group open under
    // Handle and hands each to `visit` in ascending order: through the server's
    // article stream where it offers one, else by calls sent ahead. False when
    // `visit` ended the walk. Server errors are raised.
    bool WalkArticles(int32_t Handle, int32_t first, int32_t last,
                      const connection::ArticleVisitor &visit);
    bool WalkArticles(int32_t Handle, int32_t first, int32_t last,
                      const connection::HeldArticleVisitor &visit);
    // WalkArticles for the header part of each text only: up to and
    // including its first empty line, all of it when it has none, so that
    // ExtractHeader finds in it what it finds in the whole text. Through the
    // server's stream of headers where it offers one, else cut from the texts.
    bool WalkArticleHeaders(int32_t Handle, int32_t first, int32_t last,
                            const connection::HeldArticleVisitor &visit);
    // WalkArticles for the length of each text only: through the server's
    // stream of sizes where it offers one, else measured on the texts.
    bool WalkArticleSizes(int32_t Handle, int32_t first, int32_t last,
                          const connection::ArticleSizeVisitor &visit);
    // WalkArticles for a search of Pattern in `scope`: a server that keeps an
    // index sends only the articles that may match and says how many
    // numbers it passed over; `passedOver` gets those counts, in walk order,
    // before the article that follows them (and once more at the end).
    // Answers false as soon as either visitor does. A server without such a
    // stream is walked whole. `visit` gets what the scope reads: for the
    // header, the header part of each text (see WalkArticleHeaders), else
    // the whole text. An article over the server's size limit cannot be
    // searched: with `tooLarge` it gets the server's message and the walk
    // goes on, without it the walk raises it.
    bool WalkSearch(int32_t Handle, int32_t first, int32_t last, const QByteArray &Pattern,
                    streamformat::Scope scope, const connection::HeldArticleVisitor &visit,
                    const std::function<bool(int64_t count)> &passedOver,
                    const std::function<void(const QString &message)> &tooLarge = {});

    // The stream of WalkSearch over first..last, opened now and read later
    // on any one thread (StreamWalk::run hands out what WalkSearch's `visit`
    // and `passedOver` get): several of them let a search match on several
    // threads. Null when the server offers no stream for it: WalkSearch then
    // walks by calls, on this thread.
    std::unique_ptr<connection::StreamWalk> OpenSearchWalk(int32_t Handle, int32_t first,
                                                           int32_t last, const QByteArray &Pattern,
                                                           streamformat::Scope scope);

    // The stream of WalkArticles (WholeText), WalkArticleHeaders (HeaderPart)
    // or WalkArticleSizes (SizeOnly) over first..last, opened now and read
    // later on any one thread as OpenSearchWalk's is (StreamWalk::run hands
    // out the part asked for, and the length of each text for sizes). Null
    // when the server offers no stream for it.
    std::unique_ptr<connection::StreamWalk> OpenPartWalk(int32_t Handle, int32_t first,
                                                         int32_t last, streamformat::Part part);

    bool ReadGroupStats(int32_t GroupIndex, bool Detailed);
    // ReadGroupStats(i, false) of every group i of GroupIndexes (indexes
    // outside the table are passed by), with the calls of all groups sent
    // ahead together: the groups are opened one by one, then their counts,
    // first and last numbers are asked as three series, and the handles
    // closed as one. When a series fails, each group is read on its own, so
    // that a group that cannot be read keeps the values it had, as there.
    void ReadGroupRanges(const std::vector<int32_t> &GroupIndexes);
    // Reports each group read (its name, the groups, those read so far) to
    // `Progress` when one is given, else to OnProgress; either answers false
    // to end the run.
    bool ReadAllStats(bool Detailed, const TProgressEvent &Progress = {});

    QByteArray GetArticle(int32_t GroupIndex, int32_t ArtNo, bool Export);
    static QByteArray ExtractHeader(const QByteArray &Text);
    static QByteArray GetHeaderField(const QByteArray &Text, const QByteArray &FieldName);
    static QByteArray ArticleSummary(const QByteArray &header);

    QByteArray GetScoreList(int32_t GroupIndex);
    // Reports each article listed (the last summary line, the group's count,
    // the lines so far) to `Progress` when one is given, else to OnProgress.
    bool ListArticles(int32_t GroupIndex, const TProgressEvent &Progress = {});
    int32_t TestScore(int32_t GroupIndex, int32_t ArtNo, QByteArray &ResultText);
    // The score test of an article text the caller already holds: what
    // TestScore does after fetching the article. A walk over many articles
    // fetches them through one open group instead of one handle per article.
    int32_t scoreText(int32_t groupIndex, const QByteArray &text, QByteArray &resultText);
    // The score tests of texts the caller holds, each as scoreText's:
    // the calls go out ScoreCallsAhead at a time, so that the server scores
    // them on its own threads meanwhile and no round trip is waited for per
    // text. `onScore` gets each text's index, score and explanation in
    // order and answers false to end the series (the answers still on their
    // way are dropped). Raises the server's errors after the scores before.
    static constexpr int ScoreCallsAhead = 8;
    void scoreTexts(int32_t groupIndex, const std::vector<QByteArray> &texts,
                    const std::function<bool(size_t index, int32_t score,
                                             const QByteArray &explanation)> &onScore);

    bool PostArticle(const QByteArray &Newsgroups, const QByteArray &From,
                     const QByteArray &Subject, const QByteArray &Body);

    std::unique_ptr<platform::Dispatch> Server;
    QByteArray ServerPath;
    QByteArray ServerVersion;
    QByteArray ServerInfo;

    // The statistics block: Reset clears exactly these.
    int32_t GroupCount = 0;
    int32_t ArticlesTotal = 0;
    int32_t ArticlesMin = 0;
    int32_t ArticlesMax = 0;
    int32_t ArticlesAvg = 0;
    int64_t BytesTotal = 0; // byte figures are 64-bit: spools beyond 2 GiB
    int64_t BytesMin = 0;
    int64_t BytesMax = 0;
    int64_t BytesAvg = 0;
    int32_t ArticlesMinGroup = 0;
    int32_t ArticlesMaxGroup = 0;
    int32_t BytesMinGroup = 0;
    int32_t BytesMaxGroup = 0;

    std::vector<TGroupInfo> Groups;
    std::vector<connection::ArticleItem> Articles;
    // The progress hook of the program that holds the connection, set once by
    // it; a call given a progress handler of its own reports there instead.
    TProgressEvent OnProgress;

private:
    TCorvane() = default;
};

namespace connection {

// The index of the group named exactly `name` in the connection's group
// table, or -1.
int32_t findGroup(const TCorvane &corvane, const QByteArray &name);

} // namespace connection
