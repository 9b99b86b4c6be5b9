#pragma once

#include "job/JobHost.h"
#include "job/LinkReport.h"
#include "server/BoardSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace mirelo {

// Where a job of the server is: waiting for a lane, running, or how it ended.
enum class JobState { Queued, Running, Saved, Exists, Archived, Failed, Cancelled };

QString StateText(JobState state);
std::optional<JobState> StateFromText(const QString& text);
// Saved, exists, archived, failed or cancelled: nothing more happens to the job.
bool IsFinished(JobState state);

QString FormatText(RenditionChoice format);
std::optional<RenditionChoice> FormatFromText(const QString& text);

// One file of a job, as the records name it: its path below the output folder, '/'-separated.
struct RecordFile {
    QString path;
    qint64 bytes = 0;
    bool media = true;
};

struct JobProgress {
    qint64 bytes = 0;
    qint64 total = -1; // -1: unknown
    qint64 bytesPerSecond = 0;
};

// What the board knows of one job.
struct JobRecord {
    QString job; // the job's id
    QString link;
    JobState state = JobState::Queued;
    JobRequest request;
    QDateTime created;
    QDateTime finished; // invalid until the job ends
    JobProgress progress;
    // How the job ended, in mirelo-cli's --json fields (ReportObject) apart from link, file and files;
    // empty until it ended.
    QJsonObject report;
    QList<RecordFile> files;
    QString cover; // the address of its picture under /files/; empty: none
};

// "/files/" and the path, each segment percent-encoded.
QString FileUrl(const QString& relativePath);

// The record as the HTTP API and the event stream give it.
QJsonObject RecordObject(const JobRecord& record);
// The record as the records file keeps it: RecordObject and the request's choices, to run it again.
QJsonObject StoredObject(const JobRecord& record);
// A record of the records file; no value, and why in `error`, when it is not one.
std::optional<JobRecord> RecordFromStored(const QJsonObject& object, QString* error = nullptr);

// How a job ended, into its record: its state, its report, its files relative to `downloadDir` (or, for a
// folder renamed since, to `currentDir`) and its picture. Its progress ends at its bytes.
void SettleRecord(JobRecord& record, const JobOutcome& outcome, const LinkReport& report,
                  const QString& downloadDir, const QString& currentDir, const QDateTime& now);

// The state a finished job's report stands for.
JobState StateOfReport(const LinkReport& report, const JobOutcome& outcome);

// Whether `path` is a plain relative path below the output folder, as a record may name it: no empty
// segment, no "." or "..", no backslash, no NUL, not absolute.
bool IsPlainRelativePath(const QString& path);

} // namespace mirelo
