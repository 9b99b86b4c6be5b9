#include "server/BoardHost.h"

#include "save/DownloadArchive.h"

namespace mirelo {

namespace {

// The speed is the average over about this long: recent enough to fall when a transfer slows.
constexpr qint64 SpeedWindowMs = 5000;

} // namespace

BoardHost::BoardHost(BoardHostSettings settings) : m_settings(std::move(settings)) {}

qint64 BoardHost::NowMs() const {
    return (m_settings.clock ? m_settings.clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

void BoardHost::SetBarText(const QString& Str) {
    Q_UNUSED(Str); // the record's progress says more
}

void BoardHost::ResetButton() {}

// The record says how the job ended; its steps go to the server's own log, when it keeps one (-v).
void BoardHost::AppendLog(const QString& line) {
    if (m_settings.log)
        m_settings.log(line);
}

bool BoardHost::LogEnabled() {
    return static_cast<bool>(m_settings.log);
}

void BoardHost::SourceNote(const QString& line) {
    AppendLog(line);
}

QString BoardHost::DownloadDir() {
    return m_settings.downloadDir;
}

// A file a user keeps in the folder is theirs: a job never replaces it.
bool BoardHost::ReplaceExisting() {
    return false;
}

QString BoardHost::FileNameFor(const ItemFields& item) {
    return m_settings.name ? m_settings.name->Apply(item) : item.id;
}

bool BoardHost::NamesHoldId() {
    return !m_settings.name || m_settings.name->HoldsId();
}

// As on the command line: an item without an id never takes another's file for its own.
bool BoardHost::SeparatesNullItems() {
    return true;
}

std::shared_ptr<NameClaims> BoardHost::Claims() {
    return m_settings.claims;
}

std::shared_ptr<IdLanes> BoardHost::Lanes() {
    return m_settings.lanes;
}

bool BoardHost::AlreadyArchived(const QString& id) {
    return m_settings.archive && m_settings.archive->Contains(id);
}

bool BoardHost::AskOpen(const QString& videoName) {
    Q_UNUSED(videoName);
    return false;
}

bool BoardHost::AskOpenPost(const QString& postId) {
    Q_UNUSED(postId);
    return false;
}

void BoardHost::OpenFile(const QString& path) {
    Q_UNUSED(path);
}

void BoardHost::DownloadProgress(qint64 received, qint64 total) {
    const qint64 now = NowMs();
    // An item of several files counts each from 0: the speed starts over with the next file.
    if (!m_recent.empty() && (received < m_recent.back().second || now < m_recent.back().first))
        m_recent.clear();
    m_recent.emplace_back(now, received);
    // Keep one sample at or before the window's start, so the average spans the whole window.
    while (m_recent.size() > 2 && now - m_recent[1].first >= SpeedWindowMs)
        m_recent.pop_front();
    const auto [sinceMs, sinceBytes] = m_recent.front();
    const qint64 perSecond = now > sinceMs ? (received - sinceBytes) * 1000 / (now - sinceMs) : 0;
    if (onProgress)
        onProgress(JobProgress{received, total, perSecond});
}

void BoardHost::DownloadResumed(qint64 offset, qint64 total) {
    // The bytes already there took no time of this job: the speed counts from here.
    m_recent.clear();
    m_recent.emplace_back(NowMs(), offset);
    if (onProgress)
        onProgress(JobProgress{offset, total, 0});
}

void BoardHost::JobFinished(const JobOutcome& outcome) {
    if (onFinished)
        onFinished(outcome);
}

} // namespace mirelo
