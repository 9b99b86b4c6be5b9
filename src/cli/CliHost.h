#pragma once

#include "job/JobHost.h"
#include "job/NameTemplate.h"

#include <QElapsedTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class CliConsole;
class DownloadArchive;

// Opens a saved file with the desktop's default program; false when that program could not be started,
// with why in `error`.
using FileOpener = std::function<bool(const QString& path, QString* error)>;
// xdg-open (open on macOS) as a detached process, the path as its one argument: no shell in between. Its
// own output goes nowhere: without a desktop it would fill the terminal with lines about programs that
// are missing, so a session without a display is told in one line instead and nothing is started.
bool OpenWithDesktop(const QString& path, QString* error);

struct CliHostSettings {
    QString downloadDir; // ends with a separator
    bool replaceExisting = false;
    bool open = false;
    bool verbose = false;
    std::optional<NameTemplate> name;   // none: files are named after the id
    DownloadArchive* archive = nullptr; // none: nothing is skipped or recorded
    std::shared_ptr<NameClaims> claims; // the names of the run, shared by every job in it
    std::shared_ptr<IdLanes> lanes;     // the item ids of the run, shared by every job in it
    int slot = 0;                       // its place on the status line among downloads at once
    bool quiet = false;                 // -q: no line for what goes well
    bool progressLines = false;         // --progress-lines: plain lines every 10% or 10 s
};

// The download job's front end on a terminal: no prompt (the answer is --open), log lines to stderr with
// -v, download progress as a live status line, and the job's end handed to whoever runs the links.
class CliHost : public JobHost {
public:
    CliHost(CliConsole& console, CliHostSettings settings, FileOpener opener);

    // Called once per job with how it ended.
    std::function<void(const JobOutcome&)> onFinished;

    // The text in front of this job's status line ("[2/5]"), and the link's place in the run as a name's
    // "{n}" gives it ("2").
    void BeginJob(const QString& label, const QString& place = {});
    // Of the current job's bytes, those an earlier run had fetched (resumed downloads).
    qint64 EarlierBytes() const { return m_earlierBytes; }

    void SetBarText(const QString& Str) override;
    void ResetButton() override;
    void AppendLog(const QString& line) override;
    bool LogEnabled() override;
    QString DownloadDir() override;
    bool ReplaceExisting() override;
    QString FileNameFor(const ItemFields& item) override;
    bool NamesHoldId() override;
    bool SeparatesNullItems() override;
    std::shared_ptr<NameClaims> Claims() override;
    std::shared_ptr<IdLanes> Lanes() override;
    bool AlreadyArchived(const QString& id) override;
    bool AskOpen(const QString& videoName) override;
    bool AskOpenPost(const QString& postId) override;
    void OpenFile(const QString& path) override;
    void DownloadProgress(qint64 received, qint64 total) override;
    void SourceNote(const QString& line) override;
    void Waiting(qint64 secondsLeft, const QString& source, const QString& why) override;
    void Retrying(qint64 secondsLeft, const QString& why) override;
    void DownloadResumed(qint64 offset, qint64 total) override;
    void JobFinished(const JobOutcome& outcome) override;

private:
    // --progress-lines: `text` as a line of its own when the download passed the next tenth or the last
    // line is ProgressLineEveryMs old.
    void PrintProgressLine(const QString& text, qint64 received, qint64 total, qint64 nowMs);

    CliConsole& m_console;
    CliHostSettings m_settings;
    FileOpener m_opener;
    QString m_label;
    QString m_place;
    QElapsedTimer m_downloadClock; // from the first progress of the current job
    // Recent progress (ms on that clock, bytes), for a speed over the last few seconds.
    std::deque<std::pair<qint64, qint64>> m_recent;
    qint64 m_lastChangeMs = 0; // when the byte count last moved
    bool m_waiting = false;    // a rate limit's wait is on the status line
    bool m_retrying = false;   // a retry's wait is on the status line
    qint64 m_earlierBytes = 0; // see EarlierBytes
    qint64 m_resumedAt = 0;    // where the current file went on from; 0: from its start
    // --progress-lines: the tenth of the file last printed and when (on m_downloadClock).
    qint64 m_tenthPrinted = -1;
    qint64 m_printedAtMs = 0;
};

} // namespace mirelo
