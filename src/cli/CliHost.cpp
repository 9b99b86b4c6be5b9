#include "cli/CliHost.h"

#include "cli/CliConsole.h"
#include "job/LinkReport.h"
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
// --progress-lines: a line when a download passes the next tenth of its length, or after this long.
constexpr qint64 ProgressLineEveryMs = 10000;

} // namespace

void CliHost::BeginJob(const QString& label, const QString& place) {
    m_label = label;
    m_place = place;
    m_waiting = false;
    m_retrying = false;
    m_downloadClock.invalidate();
    m_recent.clear();
    m_lastChangeMs = 0;
    m_earlierBytes = 0;
    m_resumedAt = 0;
    m_tenthPrinted = -1;
    m_printedAtMs = 0;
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
    if (!m_recent.empty() && received < m_recent.back().second) {
        m_recent.clear();
        m_tenthPrinted = -1;
    }
    // A file host that sent the whole file again after all: what the earlier run left was not used.
    if (m_resumedAt > 0 && received < m_resumedAt) {
        m_earlierBytes -= m_resumedAt;
        m_resumedAt = 0;
    }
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
    const QString text = m_label + u' ' + ProgressText(received, total, perSecond, now - m_lastChangeMs);
    if (m_settings.progressLines) {
        PrintProgressLine(text, received, total, now);
        return;
    }
    m_console.Status(m_settings.slot, text);
}

void CliHost::PrintProgressLine(const QString& text, qint64 received, qint64 total, qint64 nowMs) {
    if (m_settings.quiet)
        return;
    const qint64 tenth = total > 0 ? std::min<qint64>(received, total) * 10 / total : -1;
    const bool nextTenth = tenth > m_tenthPrinted && tenth > 0;
    if (!nextTenth && nowMs - m_printedAtMs < ProgressLineEveryMs)
        return;
    m_tenthPrinted = std::max(tenth, m_tenthPrinted);
    m_printedAtMs = nowMs;
    m_console.ErrLine(text);
}

void CliHost::DownloadResumed(qint64 offset, qint64 total) {
    m_earlierBytes += offset;
    m_resumedAt = offset;
    // The speed and the time left count from here: the bytes already there took no time of this run.
    m_recent.clear();
    m_downloadClock.invalidate();
    m_printedAtMs = 0;
    m_tenthPrinted = total > 0 ? offset * 10 / total : -1;
    const QString line =
        total > 0 ? u"%1 resuming at %2 of %3"_qs.arg(m_label, HumanBytes(offset), HumanBytes(total))
                  : u"%1 resuming at %2"_qs.arg(m_label, HumanBytes(offset));
    if (!m_settings.quiet)
        m_console.ErrLine(line);
}

void CliHost::Retrying(qint64 secondsLeft, const QString& why) {
    if (secondsLeft <= 0) {
        m_retrying = false;
        m_console.Status(m_settings.slot, QString());
        return;
    }
    const QString text =
        u"%1 download failed (%2); trying again in %3 s"_qs.arg(m_label, why).arg(secondsLeft);
    // A log hears of each retry once, as its wait begins; a terminal watches the wait run down.
    if (!std::exchange(m_retrying, true) && (m_settings.verbose || m_settings.progressLines) &&
        !m_settings.quiet)
        m_console.ErrLine(text);
    m_console.Status(m_settings.slot, text);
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
