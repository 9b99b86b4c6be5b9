#pragma once

#include "job/JobHost.h"
#include "job/NameTemplate.h"
#include "server/JobRecord.h"

#include <QDateTime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class DownloadArchive;

struct BoardHostSettings {
    QString downloadDir;                          // ends with a separator
    std::optional<NameTemplate> name;             // none: files are named after the id
    std::shared_ptr<NameClaims> claims;           // the names the board's jobs took, shared by all of them
    std::shared_ptr<IdLanes> lanes;               // the item ids of the board's jobs, shared by all of them
    std::shared_ptr<DownloadArchive> archive;     // none: nothing is skipped
    std::function<QDateTime()> clock;             // for the speed
    std::function<void(const QString&)> log = {}; // the job's log lines (-v); none: they are not asked for
};

// One job of the server as the job sees its front end: no prompt, nothing opened, files kept rather than
// replaced, names and lanes shared with the board's other jobs, and its progress and end handed to the
// board. Each job has its own, so that what it hears is its own job's.
class BoardHost : public JobHost {
public:
    explicit BoardHost(BoardHostSettings settings);

    std::function<void(const JobProgress&)> onProgress;
    std::function<void(const JobOutcome&)> onFinished;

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
    void SourceNote(const QString& line) override;
    bool AskOpen(const QString& videoName) override;
    bool AskOpenPost(const QString& postId) override;
    void OpenFile(const QString& path) override;
    void DownloadProgress(qint64 received, qint64 total) override;
    void DownloadResumed(qint64 offset, qint64 total) override;
    void JobFinished(const JobOutcome& outcome) override;

private:
    qint64 NowMs() const;

    BoardHostSettings m_settings;
    // Recent progress (ms, bytes), for a speed over the last few seconds.
    std::deque<std::pair<qint64, qint64>> m_recent;
};

} // namespace mirelo
