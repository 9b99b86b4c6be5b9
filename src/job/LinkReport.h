#pragma once

#include "job/JobHost.h"
#include "text/ByteSize.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace mirelo {

// How one argument of the command line ended.
struct LinkReport {
    // Resolved: the link was resolved without fetching media (-s, -g, --print). Interrupted: the run was
    // stopped (Ctrl-C, a signal) while the link ran; what it fetched waits in its part file for the next run.
    enum class Outcome { Saved, Exists, Archived, Failed, Usage, Resolved, Interrupted };

    Outcome outcome = Outcome::Failed;
    QString link; // the address the job was given; for Usage, the argument as it was typed
    QString id;   // the item id, when the answer gave one
    QString kind; // "video" or "images"; empty when the job ended before the answer named the item
    QString file; // the first of `files`
    // Every file of a saved or kept item (paths with native separators), its media first in their order,
    // then the extras; none for an item that failed or was archived.
    QList<SavedFile> files;
    qint64 bytes = 0; // over all of `files`
    QString step;     // where a failed job stopped ("share link", "status code 8", ...); empty otherwise
    QString reason;   // why; empty for Saved and Exists
    bool sourcesRefused = false; // every item source refused
    QStringList warnings;        // what the job left out without failing, one line each
    // What the answer said of the item (empty when the job ended before it), the video's rendition and its
    // picture (JobOutcome).
    ItemFields fields;
    QString rendition;
    qint64 width = 0;
    qint64 height = 0;
    QStringList addresses;   // Resolved: the address each file would be fetched from first
    QString place;           // the link's place in the run, as "{n}" gives it ("07")
    qint64 earlierBytes = 0; // of `bytes`, what an earlier run had fetched: not counted in the speed

    // The size is the one the save reported: of the file written, or of the file kept.
    static LinkReport FromOutcome(const JobOutcome& outcome);
    static LinkReport NoAddress(const QString& argument);
};

// The words used for a job step in messages; "status code N" carries the answer's code.
QString StepText(JobStep step, qint64 statusCode = 0);
QString OutcomeText(LinkReport::Outcome outcome);
QString KindText(ItemKind kind);

// What stdout gets for a link without --json: the path of each media file of a saved or kept item (the
// video, or the images and clips of a post), one a line, controls escaped; never the extras, so that the
// lines can go straight to a player.
QByteArray PathLines(const LinkReport& report);

// The files of a saved or kept item as a person reads them on stderr: the first file's path, and how many
// more there are.
QString FilesText(const LinkReport& report);

// create_time as ISO 8601 in UTC ("2020-06-26T07:03:20Z"); empty when the answer gave none.
QString IsoDate(qint64 created);

// The fields of the report as a JSON object, as JsonLine writes them.
QJsonObject ReportObject(const LinkReport& report);

// One compact JSON object and a line end, UTF-8.
QByteArray JsonLine(const LinkReport& report);

// The line a person reads on stderr for a link that did not end with a file.
QString FailureLine(const LinkReport& report);

// What stderr gets as a link ends, each line led by `label` ("[2/5]"): how it ended, then one line for each
// warning. `quiet` (-q) leaves out the line of a link that ended well, never a failure or a warning, which
// say why something is missing. `elapsedMs`: how long the link took, for the speed of a saved one.
QStringList StderrLines(const LinkReport& report, const QString& label, bool quiet, qint64 elapsedMs);

// "12.3 MiB of 1.00 GiB (1%), 45.6 MiB/s, 0:21 left": the share of the whole and the time left only when
// the length is known, the speed only once there is one. When nothing has come for StalledAfterMs or more,
// "stalled 5 s" takes the place of the speed and the time left.
inline constexpr qint64 StalledAfterMs = 2000;
QString ProgressText(qint64 received, qint64 total, double bytesPerSecond, qint64 stalledMs = 0);

} // namespace mirelo
