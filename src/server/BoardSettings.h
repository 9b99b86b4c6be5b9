#pragma once

#include "api/Renditions.h"
#include "api/ShareHosts.h"
#include "job/JobSettings.h"
#include "job/NameTemplate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class DownloadArchive;
class OutputFolder;

// What a request may choose for its job, and what it gets when it leaves a choice out (-f, --cover, --music,
// --write-info-json).
struct JobRequest {
    RenditionChoice format = RenditionChoice::Play;
    bool cover = false;
    bool music = false;
    bool infoJson = false;
};

// How the job board runs its jobs and keeps their records. The bounds tests shorten are fields here, with
// the product's values as their defaults.
struct BoardSettings {
    // What every job starts from (sources, cookies, proxy, limits); a request's choices and the folder go
    // on top. Its standing is shared by all jobs; none given: the board makes one.
    JobSettings job;
    QString downloadDir;                        // -o, ending with a separator
    std::shared_ptr<const OutputFolder> folder; // -o, opened once
    std::optional<NameTemplate> name;           // --name; none: files are named after the id
    std::shared_ptr<DownloadArchive> archive;   // --archive; none: nothing skipped or recorded
    int lanes = 1;                              // -j: jobs that run at once
    int maxQueue = 1000;                        // --max-queue: queued and running jobs together
    QString recordsPath;                        // jobs.json; empty: the records live in memory only
    int maxRecords = 10000;                     // beyond it the oldest finished records go
    JobRequest defaults;                        // what a request leaves out
    // The hosts whose addresses in a text make jobs, compared without letter case and a trailing dot;
    // empty: every http(s) address (--any-host).
    QStringList shareHosts = ShareHosts();
    // Now, in UTC: records' times and the pace of progress events.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    // A job's progress goes out at most once in this long; changes of state always go at once.
    std::chrono::milliseconds eventInterval{250};
    // A subscriber this far behind the events is dropped: its stream ends.
    qint64 maxEventBacklog = qint64{1024} * 1024;
    // How long a resolve waits for its job, and how many may wait at once.
    std::chrono::milliseconds resolveTimeout{std::chrono::seconds(120)};
    int maxResolves = 16;
    // Where the jobs' log lines go, each led by its job's id (-v); none: the jobs keep none. Called on the
    // board's thread.
    std::function<void(const QString&)> log;
    // The Retry-After of a full queue, and of a resolve turned away because too many wait.
    int retryAfterSeconds = 10;
};

} // namespace mirelo
