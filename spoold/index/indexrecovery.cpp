// How the indexer's thread recovers: an index found damaged (by a search or
// by the thread's own writes) is made anew in the background, and writes
// that failed for another reason (a full disk) are tried again, less and
// less often, until they succeed. Meanwhile what is not in the index is
// dirty or not compared, and so read by every search.

#include "spoold/index/indexdb.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/log/logunits.h"

#include <QElapsedTimer>

#include <algorithm>
#include <poll.h>
#include <shared_mutex>
#include <utility>

namespace spoold::index {

namespace {

// After a failed write: the first wait before the next attempt, doubled
// after each failure up to the last.
constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 8000;
constexpr int kWaitSliceMs = 100;

} // namespace

void SpoolIndexer::requestRemake(const QString &damage)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_remakeReason.isEmpty())
        m_remakeReason = QStringLiteral("the index file is damaged (%1)").arg(damage);
}

QString SpoolIndexer::takeRemakeRequest()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_remakeReason, QString());
}

bool SpoolIndexer::remakeIndex(const QString &why, QString *error)
{
    {
        // Searches read every article of a group until it is compared with
        // the new index.
        const std::lock_guard<std::mutex> lock(m_lock);
        for (auto &[name, state] : m_groups) {
            state.compared = false;
            state.id = -1;
        }
    }
    log("the search index is made anew: " + why.toUtf8(), log::LogEvent::IndexRemade,
        {{"reason", why}});
    // No search reads the file while it is replaced.
    const std::unique_lock<std::shared_mutex> replacing(m_fileLock);
    m_readers.clear();
    m_db.reset();
    IndexDb::removeFiles(m_path);
    QString remade;
    m_db = IndexDb::openForWriting(m_path, &remade, error, &m_stop);
    return m_db != nullptr;
}

bool SpoolIndexer::waitToRetry(const QString &why, int *retryMs)
{
    const bool firstFailure = *retryMs == 0;
    *retryMs = firstFailure ? kFirstRetryMs : std::min(*retryMs * 2, kLastRetryMs);
    // One line for an outage, not one per attempt.
    if (firstFailure)
        log("the search index could not be written: " + why.toUtf8() + "; tried again",
            log::LogEvent::IndexPaused,
            {{"error", why},
             {"retry-seconds",
              QByteArray::number(static_cast<double>(*retryMs) / 1000.0, 'f', 1)}});
    QElapsedTimer waited;
    waited.start();
    while (!m_stop && waited.elapsed() < *retryMs) {
        pollfd wait{m_inotify, POLLIN, 0};
        ::poll(&wait, m_inotify >= 0 ? 1 : 0, kWaitSliceMs);
        takeEvents();
    }
    return !m_stop;
}

} // namespace spoold::index
