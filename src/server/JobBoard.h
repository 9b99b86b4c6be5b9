#pragma once

#include "server/BoardApi.h"
#include "server/BoardEventHub.h"
#include "server/BoardSettings.h"
#include "server/JobRecord.h"
#include "server/ProgressGate.h"
#include "server/RecordStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mirelo {

class IdLanes;
class NameClaims;

// The jobs of mirelo-server: their records, their queue, their lanes, the records file and the event
// stream. It lives on the thread with the event loop, where the jobs' supervisors and hosts live; the
// BoardApi calls come from the HTTP threads, take the records' lock only, and reach the jobs by queued
// calls, so the event loop never waits for an HTTP thread.
class JobBoard : public QObject, public BoardApi {
    Q_OBJECT
public:
    // Longest share text a submit takes, in characters.
    static constexpr qsizetype MaxLinkLength = 16 * 1024;
    // Records a page of the list gives at most, and when the caller names no size.
    static constexpr qint64 MaxPage = 1000;
    static constexpr qint64 DefaultPage = 100;

    explicit JobBoard(BoardSettings settings, QObject* parent = nullptr);
    ~JobBoard() override;

    // Reads the records file, once, before the HTTP side starts. A file that does not read is set aside
    // and the board starts empty: false, with why in `warning` (also logged). Jobs that were queued or
    // running go back to the queue and start again, each going on from its part file.
    bool Load(QString* warning = nullptr);
    // Stops: new submits and resolves get 503, running jobs are cancelled (their parts stay) and kept as
    // queued so that the next start runs them again, the records are written, the event streams end and
    // waiting resolves are answered. Runs on the board's thread; waits a bounded time for the jobs: false
    // when one had not ended by then (it ends as a no-op, but the process should not outlive it normally).
    bool Shutdown();
    // Writes the records file now; false, with why in `error`, when it could not be written.
    bool SaveRecords(QString* error = nullptr);

    BoardAnswer Submit(const QByteArray& body) override;
    BoardAnswer List(qint64 offset, qint64 limit) override;
    BoardAnswer Get(const QString& jobId) override;
    BoardAnswer Delete(const QString& jobId) override;
    BoardAnswer Resolve(const QString& link) override;
    bool IsRecordedFile(const QString& relativePath) override;
    std::unique_ptr<BoardEvents> Subscribe() override;

    // The addresses of `text` that make jobs: every http(s) address on one of `hosts` (all of them when
    // `hosts` is empty), in order.
    static QStringList ShareAddresses(const QString& text, const QStringList& hosts);

private:
    struct Running;
    struct ResolveWait;

    // On the board's thread.
    void StartWaiting();
    void StartJob(const QString& job, const QString& link, const JobRequest& request);
    void Finished(const QString& job, const JobOutcome& outcome);
    void Progressed(const QString& job, const JobProgress& progress);
    void CancelRunning(const QString& job);
    void StartResolve(const std::shared_ptr<ResolveWait>& wait, const QString& address);
    void CancelResolve(const std::shared_ptr<ResolveWait>& wait);
    void Retire(std::unique_ptr<Running> running);
    void Reap();
    void FlushProgress();
    void SaveScheduled();

    // With m_mutex held.
    void Announce(const JobRecord& record);
    void Remove(const QString& job);
    void KeepWithinCap();
    void ScheduleSave();
    QString NewJobId() const;
    qint64 NowMs() const;

    JobSettings SettingsOf(const JobRequest& request, bool resolveOnly) const;
    BoardAnswer Error(int status, const QString& words) const;

    BoardSettings m_settings;
    RecordStore m_store;
    std::shared_ptr<NameClaims> m_claims;
    std::shared_ptr<IdLanes> m_lanes;

    std::mutex m_mutex; // guards the fields below, up to those of the board's thread
    QHash<QString, JobRecord> m_records;
    QList<QString> m_order;      // job ids, oldest first
    std::deque<QString> m_queue; // job ids waiting for a lane, in order; cancelled ones are skipped
    QHash<QString, int> m_files; // the files of the records, with how many records name each
    int m_unfinished = 0;        // queued and running
    int m_running = 0;           // running, or given to the board's thread to start
    bool m_stopping = false;
    bool m_saveScheduled = false;
    ProgressGate m_gate;
    BoardEventHub m_hub;
    std::vector<std::shared_ptr<ResolveWait>> m_waits;

    // The board's thread only.
    std::map<QString, std::unique_ptr<Running>> m_jobs;
    std::vector<std::unique_ptr<Running>>
        m_retiring;         // ended jobs whose supervisors go once their threads have
    quint64 m_resolves = 0; // resolves started
    QTimer m_flush;
};

} // namespace mirelo
