#include "cli/CliHost.h"

#include "cli/CliConsole.h"
#include "cli/CliReport.h"
#include "save/DownloadArchive.h"
#include "text/ErrorOut.h"

#include <QDir>
#include <QProcess>
#include <utility>

namespace mirelo {

bool OpenWithDesktop(const QString& path, QString* error) {
#ifdef Q_OS_MACOS
    const QString program = u"open"_qs;
#else
    const QString program = u"xdg-open"_qs;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return Fail(error, u"no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)"_qs);
#endif
    QProcess opener;
    opener.setProgram(program);
    opener.setArguments({path});
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    if (!opener.startDetached())
        return Fail(error, u"%1 could not be started"_qs.arg(program));
    return true;
}

CliHost::CliHost(CliConsole& console, CliHostSettings settings, FileOpener opener)
    : m_console(console), m_settings(std::move(settings)), m_opener(std::move(opener)) {}

namespace {

// The speed shown is the average over about this long: recent enough to fall when a transfer slows.
constexpr qint64 SpeedWindowMs = 5000;

} // namespace

void CliHost::BeginJob(const QString& label, const QString& place) {
    m_label = label;
    m_place = place;
    m_waiting = false;
    m_downloadClock.invalidate();
    m_recent.clear();
    m_lastChangeMs = 0;
}

void CliHost::SetBarText(const QString& Str) {
    // The window's progress text; the command line shows the download's own progress instead.
    if (Str.isEmpty())
        m_console.Status(m_settings.slot, QString());
}

void CliHost::ResetButton() {}

void CliHost::AppendLog(const QString& line) {
    // The job also writes "解析发生错误" unasked; without -v the failure line says the same.
    if (m_settings.verbose)
        m_console.ErrLine(line);
}

bool CliHost::LogEnabled() {
    return m_settings.verbose;
}

QString CliHost::DownloadDir() {
    return m_settings.downloadDir;
}

bool CliHost::ReplaceExisting() {
    return m_settings.replaceExisting;
}

QString CliHost::FileNameFor(const ItemFields& item) {
    return m_settings.name ? m_settings.name->Apply(item, m_place) : item.id;
}

bool CliHost::NamesHoldId() {
    return !m_settings.name || m_settings.name->HoldsId();
}

// Each item a run saves is its own, even when the answer gives no id: a second item without one never
// counts the first one's file as its own.
bool CliHost::SeparatesNullItems() {
    return true;
}

std::shared_ptr<NameClaims> CliHost::Claims() {
    return m_settings.claims;
}

std::shared_ptr<IdLanes> CliHost::Lanes() {
    return m_settings.lanes;
}

bool CliHost::AlreadyArchived(const QString& id) {
    return m_settings.archive && m_settings.archive->Contains(id);
}

bool CliHost::AskOpen(const QString& videoName) {
    Q_UNUSED(videoName);
    return m_settings.open;
}

// --open answers for a post as for a video; the job then opens the post's first image.
bool CliHost::AskOpenPost(const QString& postId) {
    Q_UNUSED(postId);
    return m_settings.open;
}

void CliHost::OpenFile(const QString& path) {
    if (QString why; m_opener && !m_opener(path, &why))
        m_console.ErrLine(u"--open: %1 not opened: %2"_qs.arg(QDir::toNativeSeparators(path), why));
}

void CliHost::DownloadProgress(qint64 received, qint64 total) {
    if (!m_downloadClock.isValid())
        m_downloadClock.start();
    const qint64 now = m_downloadClock.elapsed();
    // An item of several files counts each from 0: the speed starts over with the next file, rather than
    // falling below zero across the two.
    if (!m_recent.empty() && received < m_recent.back().second)
        m_recent.clear();
    if (m_recent.empty() || received != m_recent.back().second)
        m_lastChangeMs = now;
    m_recent.emplace_back(now, received);
    // Keep one sample at or before the window's start, so the average spans the whole window.
    while (m_recent.size() > 2 && now - m_recent[1].first >= SpeedWindowMs)
        m_recent.pop_front();
    const auto [sinceMs, sinceBytes] = m_recent.front();
    const double perSecond = now > sinceMs ? static_cast<double>(received - sinceBytes) * 1000.0 /
                                                 static_cast<double>(now - sinceMs)
                                           : 0.0;
    m_console.Status(m_settings.slot,
                     m_label + u' ' + ProgressText(received, total, perSecond, now - m_lastChangeMs));
}

void CliHost::SourceNote(const QString& line) {
    if (m_settings.verbose)
        m_console.ErrLine(m_label + u' ' + line);
}

void CliHost::Waiting(qint64 secondsLeft, const QString& source, const QString& why) {
    if (secondsLeft <= 0) {
        m_waiting = false;
        m_console.Status(m_settings.slot, QString());
        return;
    }
    // The status line shows the wait as it runs down; with -v a log gets one line for it, with the reason,
    // as it begins.
    if (!std::exchange(m_waiting, true) && m_settings.verbose)
        m_console.ErrLine(u"%1 %2; waiting %3 s"_qs.arg(m_label, why).arg(secondsLeft));
    m_console.Status(
        m_settings.slot,
        u"%1 rate-limited by the service: asking %2 again in %3 s"_qs.arg(m_label, source).arg(secondsLeft));
}

void CliHost::JobFinished(const JobOutcome& outcome) {
    m_console.Status(m_settings.slot, QString());
    if (onFinished)
        onFinished(outcome);
}

} // namespace mirelo
