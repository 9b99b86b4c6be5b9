/*
 * Keeps the download jobs: records them, runs a bounded number at once, answers the API and sends
 * changes to event subscribers. Submit records and queues jobs, StartWaiting gives them free
 * lanes, and each job's supervisor reports back through Progressed and Finished. API calls may
 * come from other threads, so m_mutex guards the records, queue, counters and event hub, while
 * m_jobs and m_retiring are used without it and belong to the board's own thread, reached by
 * queued calls. Resolve runs a job without a record and blocks its caller. Shutdown queues running
 * jobs again and saves them, so that Load can take them up.
 */
#include "server/JobBoard.h"

#include "job/IdLanes.h"
#include "job/JobSupervisor.h"
#include "job/LinkReport.h"
#include "job/TCaiThread.h"
#include "net/AddressRules.h"
#include "save/DownloadArchive.h"
#include "save/NameClaims.h"
#include "save/OutputFolder.h"
#include "server/BoardHost.h"
#include "text/ErrorOut.h"
#include "text/ShareText.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <condition_variable>

namespace mirelo {

// One job on the board's thread: its own host, so that what it hears is its own, and its own supervisor,
// so that it can be cancelled alone.
struct JobBoard::Running {
    Running(BoardHostSettings hostSettings, const JobSettings& jobSettings)
        : host(std::move(hostSettings)), supervisor(std::make_unique<JobSupervisor>(host, jobSettings)) {}

    // Declared before the supervisor, which is built on it and is therefore destroyed before it.
    BoardHost host;
    std::unique_ptr<JobSupervisor> supervisor;
};

// A resolve's HTTP thread waits here for its job's end.
struct JobBoard::ResolveWait {
    // Guards `outcome` and `released`. The waiting thread, m_waits and the queued calls share
    // ownership, so the object outlives a caller that gave up.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<JobOutcome> outcome;
    bool released = false; // the board stopped
    QString key;           // its job's among the board's jobs; the board's thread only
};

namespace {

// The members Submit accepts. A new one must be added here, or it is answered as unknown.
constexpr QStringView RequestMembers[] = {u"link", u"format", u"cover", u"music", u"info_json"};

// How long Shutdown waits for each of the board's jobs.
constexpr std::chrono::milliseconds ShutdownBound{2000};
// How soon a job whose thread was still ending is looked at again.
constexpr std::chrono::milliseconds ReapTurn{10};

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A resolve that failed because of the item itself (422) rather than the hosts on the way (502).
bool ItemUnusable(JobStep step) {
    // Steps not listed count as a failure on the way, so a new JobStep is answered with 502 until
    // it is added here.
    switch (step) {
    case JobStep::ItemId:
    case JobStep::NoItem:
    case JobStep::NoPlayAddress:
    case JobStep::VideoName:
        return true;
    default:
        return false;
    }
}

} // namespace

// The members after m_settings are built from it and not from the parameter, which has been moved
// from by then.
JobBoard::JobBoard(BoardSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_store(m_settings.recordsPath),
      m_claims(std::make_shared<NameClaims>()),
      // A later job of an item runs once the earlier one ended: it finds the file kept, or goes on from the
      // part an earlier cancel left.
      m_lanes(std::make_shared<IdLanes>(IdLanes::Later::RunAfterFirst)),
      m_gate(m_settings.eventInterval.count()), m_hub(m_settings.maxEventBacklog) {
    if (!m_settings.clock)
        m_settings.clock = [] { return QDateTime::currentDateTimeUtc(); };
    // One standing for all the jobs: a source that refuses everyone is asked last by the jobs after it.
    if (!m_settings.job.standing)
        m_settings.job.standing = std::make_shared<SourceStanding>();
    // A setting of 0 becomes 1, so that queued jobs can run at all; 20 becomes 8.
    m_settings.lanes = std::clamp(m_settings.lanes, 1, 8);
    // At least 1 ms: a timer with interval 0 would fire on every turn of the event loop.
    m_flush.setInterval(std::max<int>(1, static_cast<int>(m_settings.eventInterval.count())));
    connect(&m_flush, &QTimer::timeout, this, &JobBoard::FlushProgress);
}

JobBoard::~JobBoard() {
    Shutdown();
}

qint64 JobBoard::NowMs() const {
    return m_settings.clock().toMSecsSinceEpoch();
}

// Reads only the settings and takes no lock, so it may be called with m_mutex held, as several
// callers do. Only the two statuses that mean "later" carry a retry time.
BoardAnswer JobBoard::Error(int status, const QString& words) const {
    BoardAnswer answer;
    answer.status = status;
    answer.body = Compact(QJsonObject{{u"error"_qs, words}});
    if (status == 429 || status == 503)
        answer.retryAfterSeconds = m_settings.retryAfterSeconds;
    return answer;
}

// Keeps the order in which the addresses were found, since Resolve takes the first. An empty
// `hosts` admits every host; an address that is not strictly valid or has no host is dropped.
QStringList JobBoard::ShareAddresses(const QString& text, const QStringList& hosts) {
    QStringList addresses;
    for (const QString& address : AddressesIn(text)) {
        const QUrl url(address, QUrl::StrictMode);
        const QString host = url.host();
        if (url.isValid() && !host.isEmpty() && (hosts.isEmpty() || HostIsOneOf(host, hosts)))
            addresses.append(address);
    }
    return addresses;
}

// Starts from a copy of the common settings. The copy holds the same standing pointer, so what one
// job learns about the sources reaches the others.
JobSettings JobBoard::SettingsOf(const JobRequest& request, bool resolveOnly) const {
    JobSettings settings = m_settings.job;
    settings.folder = m_settings.folder;
    settings.format = request.format;
    settings.cover = request.cover;
    settings.music = request.music;
    settings.writeInfoJson = request.infoJson;
    settings.simulate = resolveOnly;
    return settings;
}

// ---- Records --------------------------------------------------------------------------------------------

QString JobBoard::NewJobId() const {
    for (;;) {
        // 48 random bits fill exactly 12 hex digits, padded with zeros: 255 gives "0000000000ff".
        // An id already in use is drawn again, so the caller must hold m_mutex until it has
        // inserted the record.
        const quint64 bits = QRandomGenerator::system()->generate64() & 0xffffffffffffULL;
        const QString id = u"%1"_qs.arg(bits, 12, 16, QChar(u'0'));
        if (!m_records.contains(id))
            return id;
    }
}

// For changes of state: sent at once, whatever the gate would say, and noted there so that
// progress is spaced from this event on. The caller holds m_mutex.
void JobBoard::Announce(const JobRecord& record) {
    m_gate.Sent(record.job, NowMs());
    m_hub.Send(BoardEventHub::JobPiece(RecordObject(record)));
}

// Needs m_mutex and a finished job: neither m_queue nor m_unfinished is adjusted here, so removing
// a queued or running record would leave the count too high.
void JobBoard::Remove(const QString& job) {
    const auto found = m_records.find(job);
    if (found == m_records.end())
        return;
    // m_files counts the records that name a path. If two jobs name the same file, removing one
    // takes the count from 2 to 1 and the file stays known; the second removal drops it.
    for (const RecordFile& file : found->files) {
        if (--m_files[file.path] <= 0)
            m_files.remove(file.path);
    }
    m_records.erase(found);
    m_order.removeOne(job);
    m_gate.Forget(job);
    m_hub.Send(BoardEventHub::ForgetPiece(job));
}

// m_order runs from oldest to newest, so the search finds the oldest finished job. With a cap of 3
// and the order A running, B finished, C finished, D queued, B goes. The list may stay over the
// cap while nothing in it has finished.
void JobBoard::KeepWithinCap() {
    while (m_order.size() > m_settings.maxRecords) {
        const auto oldest = std::find_if(m_order.cbegin(), m_order.cend(), [this](const QString& job) {
            return IsFinished(m_records.value(job).state);
        });
        if (oldest == m_order.cend())
            return; // only queued and running ones: none of them is dropped
        // Copied, because Remove takes the entry out of m_order, where `oldest` points.
        const QString job = *oldest;
        Remove(job);
    }
}

void JobBoard::ScheduleSave() {
    // The caller holds m_mutex. The flag stays set until the save runs, so many changes in a row
    // lead to one write.
    if (m_store.Path().isEmpty() || std::exchange(m_saveScheduled, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { SaveScheduled(); }, Qt::QueuedConnection);
}

void JobBoard::SaveScheduled() {
    QString error;
    if (!SaveRecords(&error))
        qWarning("mirelo-server: the records were not saved: %s", qUtf8Printable(error));
}

bool JobBoard::SaveRecords(QString* error) {
    QList<JobRecord> records;
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the same lock that takes the copy: a change made after it finds the flag
        // down and schedules another save. The write itself runs unlocked, so that a slow disk
        // does not hold up the API.
        m_saveScheduled = false;
        records.reserve(m_order.size());
        for (const QString& job : std::as_const(m_order))
            records.append(m_records.value(job));
    }
    return m_store.Write(RecordStore::Document(records), error);
}

bool JobBoard::Load(QString* warning) {
    QString why;
    const RecordStore::Loaded loaded = m_store.Load(m_settings.clock(), &why);
    if (!why.isEmpty())
        qWarning("mirelo-server: %s", qUtf8Printable(why));
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        for (JobRecord record : loaded.records) {
            // The first record of an id wins. A second one would be listed, queued and counted
            // twice.
            if (m_records.contains(record.job))
                continue;
            // A job that had not ended runs again; its download goes on from the part it left.
            if (!IsFinished(record.state)) {
                // Back to the state of a fresh submission, keeping id, link and request. Results
                // of an unfinished run must not be shown or counted as files.
                record.state = JobState::Queued;
                record.progress.bytesPerSecond = 0;
                record.report = {};
                record.files.clear();
                record.cover.clear();
                record.finished = {};
                m_queue.push_back(record.job);
                ++m_unfinished;
                waiting = true;
            }
            // Comes after the reset above, so a requeued job adds nothing to the file counts.
            for (const RecordFile& file : std::as_const(record.files))
                ++m_files[file.path];
            m_order.append(record.job);
            m_records.insert(record.job, record);
        }
        KeepWithinCap();
    }
    // Posted, so the jobs start once the board's event loop turns and not inside Load.
    if (waiting)
        QMetaObject::invokeMethod(
            this, [this] { StartWaiting(); }, Qt::QueuedConnection);
    if (!why.isEmpty())
        Fail(warning, why);
    // The result depends only on whether the store set something aside; `warning` is filled
    // whenever the store had something to say.
    return loaded.setAside.isEmpty();
}

// ---- The API --------------------------------------------------------------------------------------------

BoardAnswer JobBoard::Submit(const QByteArray& body) {
    // Everything is checked before the first record is made, so a refused body leaves the board as
    // it was.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Error(
            400,
            u"the body is no JSON: %1 at byte %2"_qs.arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return Error(400, u"the body is no JSON object"_qs);
    const QJsonObject object = document.object();
    // Unknown members are refused, not ignored, so that a misspelt option cannot silently fall
    // back to its default. The echoed name is cut to 64 characters.
    for (const QString& key : object.keys()) {
        if (std::find(std::begin(RequestMembers), std::end(RequestMembers), key) == std::end(RequestMembers))
            return Error(
                400, u"unknown member \"%1\"; a job takes link, format, cover, music and info_json"_qs.arg(
                         key.left(64)));
    }
    const QJsonValue link = object.value(u"link"_qs);
    if (link.isUndefined())
        return Error(400, u"\"link\" is missing"_qs);
    if (!link.isString())
        return Error(400, u"\"link\" must be a text"_qs);
    const QString text = link.toString();
    if (text.trimmed().isEmpty())
        return Error(400, u"\"link\" is empty"_qs);
    if (text.size() > MaxLinkLength)
        return Error(400, u"\"link\" is longer than %1 characters"_qs.arg(MaxLinkLength));
    // Members the body leaves out keep the server's defaults.
    JobRequest request = m_settings.defaults;
    if (object.contains(u"format"_qs)) {
        // A value of the wrong type and an unknown word both end as nullopt and get the same
        // answer.
        const std::optional<RenditionChoice> format =
            object.value(u"format"_qs).isString() ? FormatFromText(object.value(u"format"_qs).toString())
                                                  : std::nullopt;
        if (!format)
            return Error(400, u"\"format\" must be \"play\", \"best\" or \"h264\""_qs);
        request.format = *format;
    }
    for (const auto& [key, choice] :
         {std::pair{u"cover"_qs, &request.cover}, std::pair{u"music"_qs, &request.music},
          std::pair{u"info_json"_qs, &request.infoJson}}) {
        if (!object.contains(key))
            continue;
        if (!object.value(key).isBool())
            return Error(400, u"\"%1\" must be true or false"_qs.arg(key));
        *choice = object.value(key).toBool();
    }
    const QStringList addresses = ShareAddresses(text, m_settings.shareHosts);
    if (addresses.isEmpty())
        return Error(400, u"no share link of the service in the text"_qs);

    QJsonArray records;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return Error(503, u"the server is stopping"_qs);
        // All or nothing: with 8 jobs unfinished, a limit of 10 and 3 links, 11 is over the limit
        // and none of the three is taken. m_unfinished counts waiting and running jobs together.
        if (m_unfinished + addresses.size() > m_settings.maxQueue)
            return Error(429, u"the queue is full: %1 jobs wait or run"_qs.arg(m_unfinished));
        const QDateTime now = m_settings.clock();
        for (const QString& address : addresses) {
            JobRecord record;
            // Each record is inserted before the next id is drawn, so the ids of one request
            // differ too.
            record.job = NewJobId();
            record.link = address;
            record.request = request;
            record.created = now;
            m_records.insert(record.job, record);
            m_order.append(record.job);
            m_queue.push_back(record.job);
            ++m_unfinished;
            Announce(record);
            records.append(RecordObject(record));
        }
        // Cannot drop the jobs just added, as they are still queued; older finished ones make
        // room.
        KeepWithinCap();
        ScheduleSave();
    }
    // Supervisors are started on the board's thread only, while this may run on an HTTP thread.
    // Posted after the lock is released, and StartWaiting takes the lock itself.
    QMetaObject::invokeMethod(
        this, [this] { StartWaiting(); }, Qt::QueuedConnection);
    // One link is answered with its record alone. With several, the first record's members stay at
    // the top level and "jobs" holds all of them, the first included.
    QJsonObject answer = records.first().toObject();
    if (records.size() > 1)
        answer.insert(u"jobs"_qs, records);
    return BoardAnswer{202, Compact(answer), std::nullopt};
}

BoardAnswer JobBoard::List(qint64 offset, qint64 limit) {
    offset = std::max<qint64>(offset, 0);
    limit = limit <= 0 ? DefaultPage : std::min(limit, MaxPage);
    QJsonArray jobs;
    qint64 total = 0;
    {
        std::lock_guard lock(m_mutex);
        total = m_order.size();
        // Newest first: with 10 records, offset 2 and limit 3 the indices are 7, 6 and 5. An
        // offset at or past the end starts below 0 and gives an empty page.
        for (qint64 at = total - 1 - offset; at >= 0 && jobs.size() < limit; --at)
            jobs.append(RecordObject(m_records.value(m_order[at])));
    }
    return BoardAnswer{
        200,
        Compact(QJsonObject{
            {u"jobs"_qs, jobs}, {u"total"_qs, total}, {u"offset"_qs, offset}, {u"limit"_qs, limit}}),
        std::nullopt};
}

BoardAnswer JobBoard::Get(const QString& jobId) {
    std::lock_guard lock(m_mutex);
    const auto found = m_records.constFind(jobId);
    if (found == m_records.cend())
        return Error(404, u"no job %1"_qs.arg(jobId.left(64)));
    return BoardAnswer{200, Compact(RecordObject(*found)), std::nullopt};
}

// What happens depends on the state: a queued job becomes a cancelled record, a running one is
// asked to stop, and a finished one is forgotten. Deleting a queued job twice therefore first
// cancels and then forgets it.
BoardAnswer JobBoard::Delete(const QString& jobId) {
    std::lock_guard lock(m_mutex);
    const auto found = m_records.find(jobId);
    if (found == m_records.end())
        return Error(404, u"no job %1"_qs.arg(jobId.left(64)));
    switch (found->state) {
    case JobState::Queued: {
        JobOutcome cancelled;
        cancelled.link = found->link;
        cancelled.failedAt = JobStep::Cancelled;
        cancelled.reason = u"cancelled"_qs;
        // The id stays in m_queue; StartWaiting passes over it because the state is no longer
        // Queued. No lane was taken, so only m_unfinished goes down.
        SettleRecord(*found, cancelled, LinkReport::FromOutcome(cancelled), m_settings.downloadDir, {},
                     m_settings.clock());
        --m_unfinished;
        Announce(*found);
        ScheduleSave();
        return BoardAnswer{200, Compact(RecordObject(*found)), std::nullopt};
    }
    case JobState::Running: {
        // Its state turns to cancelled when the job has stopped; its part stays for a later job.
        const QString job = jobId;
        // The answer below still shows the job as running. If the job ends before this call gets
        // its turn, CancelRunning finds nothing and does nothing.
        QMetaObject::invokeMethod(
            this, [this, job] { CancelRunning(job); }, Qt::QueuedConnection);
        return BoardAnswer{200, Compact(RecordObject(*found)), std::nullopt};
    }
    default:
        break;
    }
    Remove(jobId);
    ScheduleSave();
    return BoardAnswer{200, Compact(QJsonObject{{u"job"_qs, jobId}, {u"forgotten"_qs, true}}), std::nullopt};
}

// Only paths named by a present record are found, compared as exact text; a file whose last record
// was removed is no longer known here.
bool JobBoard::IsRecordedFile(const QString& relativePath) {
    std::lock_guard lock(m_mutex);
    return m_files.contains(relativePath);
}

std::unique_ptr<BoardEvents> JobBoard::Subscribe() {
    // The first pieces are gathered and the subscription made under one lock. Events are sent
    // under it too, so no change can fall between the two or arrive twice.
    std::lock_guard lock(m_mutex);
    QList<QByteArray> first;
    first.reserve(m_order.size());
    for (const QString& job : std::as_const(m_order))
        first.append(BoardEventHub::JobPiece(RecordObject(m_records.value(job))));
    return m_hub.Subscribe(std::move(first));
}

BoardAnswer JobBoard::Resolve(const QString& link) {
    // StartResolve needs this thread's event loop, so waiting here would block the very job that
    // is waited for.
    if (QThread::currentThread() == thread())
        return Error(500, u"a resolve cannot wait on the board's own thread"_qs);
    if (link.size() > MaxLinkLength)
        return Error(400, u"the link is longer than %1 characters"_qs.arg(MaxLinkLength));
    const QStringList addresses = ShareAddresses(link, m_settings.shareHosts);
    if (addresses.isEmpty())
        return Error(400, u"no share link of the service in the text"_qs);
    const auto wait = std::make_shared<ResolveWait>();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return Error(503, u"the server is stopping"_qs);
        // A wait counts from here until its caller wakes, so this bounds the HTTP threads held by
        // resolves.
        if (std::ssize(m_waits) >= m_settings.maxResolves)
            return Error(503, u"too many resolves wait; try again later"_qs);
        m_waits.push_back(wait);
    }
    const QString address = addresses.first();
    QMetaObject::invokeMethod(
        this, [this, wait, address] { StartResolve(wait, address); }, Qt::QueuedConnection);
    std::optional<JobOutcome> outcome;
    bool answered = false;
    {
        std::unique_lock lock(wait->mutex);
        // Ends in one of three ways: an outcome, a release, or the timeout, which alone gives
        // false. The predicate is checked before sleeping, so a notification sent earlier is not
        // lost.
        answered = wait->done.wait_for(lock, m_settings.resolveTimeout,
                                       [&wait] { return wait->outcome.has_value() || wait->released; });
        outcome = wait->outcome;
    }
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_waits, wait);
    }
    if (!answered) {
        // Posted after StartResolve from the same thread, so it runs after it, and the key is set
        // if a job was started. The job is cancelled because nobody will read its outcome.
        QMetaObject::invokeMethod(
            this, [this, wait] { CancelResolve(wait); }, Qt::QueuedConnection);
        return Error(504, u"the item was not resolved in time"_qs);
    }
    if (!outcome)
        return Error(503, u"the server is stopping"_qs);
    const LinkReport report = LinkReport::FromOutcome(*outcome);
    if (report.outcome != LinkReport::Outcome::Resolved) {
        // A cancel after a timeout does not come here, since that caller has already returned 504.
        if (outcome->failedAt == JobStep::Cancelled)
            return Error(503, u"the server is stopping"_qs);
        BoardAnswer answer;
        answer.status = ItemUnusable(outcome->failedAt) ? 422 : 502;
        answer.body = Compact(QJsonObject{{u"error"_qs, u"%1: %2"_qs.arg(report.step, report.reason)},
                                          {u"step"_qs, report.step},
                                          {u"reason"_qs, report.reason}});
        return answer;
    }
    const QJsonObject all = ReportObject(report);
    QJsonObject object;
    // Only these members of the report are passed on; the addresses and the referer are added from
    // the outcome itself.
    for (const QString& key : {u"link"_qs, u"id"_qs, u"kind"_qs, u"desc"_qs, u"author"_qs, u"author_id"_qs,
                               u"date"_qs, u"duration_ms"_qs, u"width"_qs, u"height"_qs, u"rendition"_qs})
        object.insert(key, all.value(key));
    object.insert(u"urls"_qs, QJsonArray::fromStringList(outcome->addresses));
    object.insert(u"referer"_qs, outcome->referer);
    return BoardAnswer{200, Compact(object), std::nullopt};
}

// ---- The board's thread ---------------------------------------------------------------------------------

void JobBoard::StartWaiting() {
    struct Start {
        QString job;
        QString link;
        JobRequest request;
    };
    // Copies made under the lock, because the jobs are started after it is released: StartJob can
    // end in Finished, which locks m_mutex again.
    std::vector<Start> starting;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        while (m_running < m_settings.lanes && !m_queue.empty()) {
            const QString job = m_queue.front();
            m_queue.pop_front();
            const auto found = m_records.find(job);
            if (found == m_records.end() || found->state != JobState::Queued)
                continue; // cancelled while it waited
            found->state = JobState::Running;
            found->progress.bytesPerSecond = 0;
            // The lane counts as taken before the job is started, so a nested StartWaiting cannot
            // give it away twice.
            ++m_running;
            Announce(*found);
            starting.push_back(Start{job, found->link, found->request});
        }
        if (!starting.empty())
            ScheduleSave();
    }
    // A start that fails calls StartWaiting again through Finished. That nested call has its own
    // list, so the rest of this one is not disturbed.
    for (const Start& start : starting)
        StartJob(start.job, start.link, start.request);
}

void JobBoard::StartJob(const QString& job, const QString& link, const JobRequest& request) {
    BoardHostSettings host{m_settings.downloadDir, m_settings.name, m_claims, m_lanes,
                           m_settings.archive,     m_settings.clock};
    if (const auto log = m_settings.log)
        host.log = [log, job](const QString& line) { log(u"[%1] %2"_qs.arg(job, line)); };
    auto running = std::make_unique<Running>(std::move(host), SettingsOf(request, false));
    // The callbacks capture the id by value, and both are set before the start, so nothing the job
    // tells is missed.
    running->host.onProgress = [this, job](const JobProgress& progress) { Progressed(job, progress); };
    running->host.onFinished = [this, job](const JobOutcome& outcome) { Finished(job, outcome); };
    JobSupervisor& supervisor = *running->supervisor;
    // Entered before the start: Finished looks the job up here and frees the lane only if it finds
    // it. The supervisor reference stays good, since the move changes only the owner.
    m_jobs[job] = std::move(running);
    if (!m_flush.isActive())
        m_flush.start();
    // A refused start is settled like a cancelled job; otherwise the record would stay running and
    // its lane taken.
    if (!supervisor.StartJob(TCaiThread::ParseAndDownload, link)) {
        JobOutcome outcome;
        outcome.link = link;
        outcome.failedAt = JobStep::Cancelled;
        outcome.reason = u"cancelled"_qs;
        Finished(job, outcome);
    }
}

void JobBoard::Progressed(const QString& job, const JobProgress& progress) {
    std::lock_guard lock(m_mutex);
    const auto found = m_records.find(job);
    // Progress that arrives after the record was removed, settled or queued again is dropped.
    if (found == m_records.end() || found->state != JobState::Running)
        return;
    // The record takes every progress, but the gate decides whether it is sent now. What it holds
    // back goes out through FlushProgress.
    found->progress = progress;
    if (m_gate.Offer(job, NowMs()))
        m_hub.Send(BoardEventHub::JobPiece(RecordObject(*found)));
}

void JobBoard::FlushProgress() {
    std::lock_guard lock(m_mutex);
    // The event is built from the record as it is now, so several held reports become one with the
    // latest numbers.
    for (const QString& job : m_gate.Due(NowMs())) {
        const auto found = m_records.constFind(job);
        if (found != m_records.cend() && found->state == JobState::Running)
            m_hub.Send(BoardEventHub::JobPiece(RecordObject(*found)));
    }
}

void JobBoard::Finished(const QString& job, const JobOutcome& outcome) {
    // Taken out of m_jobs first, so the job can no longer be cancelled, and kept alive here until
    // it is retired below.
    std::unique_ptr<Running> running;
    if (const auto found = m_jobs.find(job); found != m_jobs.end()) {
        running = std::move(found->second);
        m_jobs.erase(found);
    }
    const LinkReport report = LinkReport::FromOutcome(outcome);
    // The archive learns of an item as soon as its files are in place, as on the command line. The text of
    // a null id is no id; a job that took an earlier job's outcome adds nothing of its own.
    if (m_settings.archive && !outcome.nullId && !outcome.followed &&
        (report.outcome == LinkReport::Outcome::Saved || report.outcome == LinkReport::Outcome::Exists)) {
        QString error;
        // A failed append is only a warning: the files are in place, and the job is still settled
        // by its own outcome.
        if (!m_settings.archive->Append(report.id, &error))
            qWarning("mirelo-server: %s not added to the archive: %s", qUtf8Printable(report.id),
                     qUtf8Printable(error));
    }
    {
        std::lock_guard lock(m_mutex);
        // Only for a job that was still in m_jobs, so an end heard after Shutdown has emptied the
        // map lowers no count.
        if (running)
            --m_running;
        const auto found = m_records.find(job);
        // Once the board is stopping, the record has been set back to Queued and must stay so for
        // the next start.
        if (!m_stopping && found != m_records.end() && found->state == JobState::Running) {
            SettleRecord(*found, outcome, report, m_settings.downloadDir,
                         m_settings.folder ? m_settings.folder->CurrentPath() : QString(),
                         m_settings.clock());
            // Counted once, when the record settles; Remove takes the same files off again.
            for (const RecordFile& file : std::as_const(found->files))
                ++m_files[file.path];
            --m_unfinished;
            Announce(*found);
            ScheduleSave();
        }
    }
    if (running)
        Retire(std::move(running));
    // Must come before StartWaiting, which starts the timer again if it finds another job.
    if (m_jobs.empty())
        m_flush.stop();
    StartWaiting();
}

void JobBoard::CancelRunning(const QString& job) {
    if (const auto found = m_jobs.find(job); found != m_jobs.end())
        found->second->supervisor->CancelAll();
}

void JobBoard::Retire(std::unique_ptr<Running> running) {
    // Not deleted here: the job's end is told from within its supervisor, and its thread is only at its end.
    m_retiring.push_back(std::move(running));
    // Only the first entry posts a Reap. While the list is not empty, Reap keeps scheduling
    // itself, so later entries need no call of their own.
    if (m_retiring.size() == 1)
        QMetaObject::invokeMethod(
            this, [this] { Reap(); }, Qt::QueuedConnection);
}

void JobBoard::Reap() {
    // A supervisor whose thread has ended deletes its job with itself; one still ending is looked at again.
    std::erase_if(m_retiring,
                  [](const std::unique_ptr<Running>& each) { return each->supervisor->RunningJobs() == 0; });
    if (!m_retiring.empty())
        QTimer::singleShot(ReapTurn, this, [this] { Reap(); });
}

void JobBoard::StartResolve(const std::shared_ptr<ResolveWait>& wait, const QString& address) {
    const auto release = [&wait] {
        {
            std::lock_guard lock(wait->mutex);
            wait->released = true;
        }
        wait->done.notify_all();
    };
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            // Takes wait->mutex with m_mutex held, the same order as in Shutdown. Taking m_mutex
            // while holding a wait's mutex could deadlock against it.
            release();
            return;
        }
    }
    // No lanes and no archive: a resolve lists what an item holds, whatever the downloads are doing.
    BoardHostSettings host{m_settings.downloadDir, m_settings.name, m_claims, nullptr, nullptr,
                           m_settings.clock};
    // Resolves share m_jobs with the downloads so that cancelling and shutdown treat both alike.
    // "resolve-1" cannot equal a job id, which is 12 hex digits. m_running is not raised: a
    // resolve takes no download lane.
    const QString key = u"resolve-"_qs + QString::number(++m_resolves);
    if (const auto log = m_settings.log)
        host.log = [log, key](const QString& line) { log(u"[%1] %2"_qs.arg(key, line)); };
    auto running = std::make_unique<Running>(std::move(host), SettingsOf(m_settings.defaults, true));
    wait->key = key;
    // Weak, so the job does not keep the wait of a caller that gave up; its outcome is then
    // dropped.
    std::weak_ptr<ResolveWait> weak = wait;
    running->host.onFinished = [this, weak, key](const JobOutcome& outcome) {
        if (const std::shared_ptr<ResolveWait> waiting = weak.lock()) {
            {
                std::lock_guard lock(waiting->mutex);
                waiting->outcome = outcome;
            }
            waiting->done.notify_all();
        }
        // Not sent through Finished, because a resolve has no record, no files to count and no
        // archive entry.
        if (const auto found = m_jobs.find(key); found != m_jobs.end()) {
            std::unique_ptr<Running> done = std::move(found->second);
            m_jobs.erase(found);
            Retire(std::move(done));
        }
    };
    JobSupervisor& supervisor = *running->supervisor;
    m_jobs[key] = std::move(running);
    if (!supervisor.StartJob(TCaiThread::ParseAndDownload, address)) {
        // Erased at once and not retired, since no job was started; the waiting thread is let go
        // without an outcome and answers 503.
        m_jobs.erase(key);
        release();
    }
}

void JobBoard::CancelResolve(const std::shared_ptr<ResolveWait>& wait) {
    // The key is empty when the board was already stopping and no job was made.
    if (!wait->key.isEmpty())
        CancelRunning(wait->key);
}

bool JobBoard::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        // Makes a second call, such as the destructor's after an explicit one, return at once.
        // From here on Submit and Resolve refuse, and StartWaiting starts nothing.
        if (std::exchange(m_stopping, true))
            return true;
        // What was running is queued again: the next start goes on from its part.
        for (JobRecord& record : m_records) {
            // m_unfinished stays as it is, since a queued job counts as unfinished too.
            if (record.state == JobState::Running) {
                record.state = JobState::Queued;
                record.progress.bytesPerSecond = 0;
            }
        }
        // Wakes the HTTP threads blocked in Resolve, which then answer 503 instead of waiting for
        // their timeout.
        for (const std::shared_ptr<ResolveWait>& wait : m_waits) {
            {
                std::lock_guard waitLock(wait->mutex);
                wait->released = true;
            }
            wait->done.notify_all();
        }
        m_hub.Close();
    }
    m_flush.stop();
    // Taken out first: a job's end heard while the others are waited for finds nothing of the board's.
    std::vector<std::unique_ptr<Running>> all = std::exchange(m_retiring, {});
    for (auto& [job, running] : m_jobs)
        all.push_back(std::move(running));
    m_jobs.clear();
    // All are told to cancel before any is waited for, so that they wind down side by side.
    for (const auto& running : all)
        running->supervisor->CancelAll();
    // One deadline for all: each supervisor waits only for what is left of it.
    const QDeadlineTimer deadline(ShutdownBound);
    bool ended = true;
    // If the first job takes 1500 of the 2000 ms, the second gets 500; past the deadline each gets
    // 0. Shutdown stands before the && so that it is called for every supervisor, even after one
    // did not end in time.
    for (const auto& running : all)
        ended = running->supervisor->Shutdown(std::max(std::chrono::milliseconds(deadline.remainingTime()),
                                                       std::chrono::milliseconds(0))) &&
                ended;
    all.clear();
    QString error;
    // Written directly, because a save still queued may not get another turn of the event loop.
    // The records hold the queued states set above, which Load picks up.
    if (!SaveRecords(&error))
        qWarning("mirelo-server: the records were not saved: %s", qUtf8Printable(error));
    return ended;
}

} // namespace mirelo
