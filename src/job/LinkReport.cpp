/*
 * Turns the outcome of a finished job into a LinkReport and puts that report into words for
 * stdout, stderr and JSON. FromOutcome and NoAddress build the report; the text functions only
 * read it, so one report can be written in several forms. JsonLine goes through ReportObject,
 * while StderrLines draws on FilesText and FailureLine. ProgressText stands apart: it takes plain
 * counts of a running download and needs no report. Nothing here keeps state between calls.
 */
#include "job/LinkReport.h"

#include "text/EscapeControl.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mirelo {

namespace {

// Whether the job got as far as an answer that named the item, so that what kind of item it is was known.
bool ItemNamed(const JobOutcome& outcome) {
    // An id settles it whatever step failed, so a job cancelled after its answer still counts as
    // named. Without one, only success and the steps listed below do.
    if (!outcome.id.isEmpty())
        return true;
    switch (outcome.failedAt) {
    case JobStep::None:
    case JobStep::NoPlayAddress:
    case JobStep::VideoName:
    case JobStep::Download:
    case JobStep::Save:
        return true;
    default:
        return false;
    }
}

} // namespace

// Fills what all endings share first, then takes the first ending that fits: resolved, archived,
// saved or kept, failed. The order matters when several flags are set: an outcome both resolved
// and archived is reported as Resolved. Interrupted, `place` and `earlierBytes` are not set here;
// a cancelled job comes out as Failed with the step "interrupted".
LinkReport LinkReport::FromOutcome(const JobOutcome& outcome) {
    LinkReport report;
    report.link = outcome.link;
    report.id = outcome.id;
    // KindText has no word for an unknown kind, so without this test a link that failed early
    // would be reported as some kind of item.
    if (ItemNamed(outcome))
        report.kind = KindText(outcome.kind);
    report.warnings = outcome.warnings;
    report.fields = outcome.fields;
    report.rendition = outcome.rendition;
    report.width = outcome.width;
    report.height = outcome.height;
    if (outcome.failedAt == JobStep::None && outcome.resolved) {
        report.outcome = Outcome::Resolved;
        report.addresses = outcome.addresses;
        return report;
    }
    if (outcome.failedAt == JobStep::None && outcome.archived) {
        report.outcome = Outcome::Archived;
        return report;
    }
    if (outcome.failedAt == JobStep::None) {
        report.outcome = outcome.existed ? Outcome::Exists : Outcome::Saved;
        report.files = outcome.files;
        // A job that names only its one file reports a video without extras.
        if (report.files.isEmpty() && !outcome.file.isEmpty())
            report.files.append(SavedFile{outcome.file, outcome.bytes, true, outcome.existed});
        // The paths are converted before the first is copied into `file`, so that `file` and the
        // first entry of `files` are spelled alike.
        for (SavedFile& each : report.files)
            each.path = QDir::toNativeSeparators(each.path);
        if (!report.files.isEmpty())
            report.file = report.files.first().path;
        report.bytes = outcome.bytes;
        return report;
    }
    report.outcome = Outcome::Failed;
    report.step = StepText(outcome.failedAt, outcome.statusCode);
    // An empty reason would leave FailureLine ending in a bare colon.
    report.reason = outcome.reason.isEmpty() ? u"no reason given"_qs : outcome.reason;
    report.sourcesRefused = outcome.sourcesRefused;
    return report;
}

// `step` stays empty, which is why FailureLine has a form of its own for Usage.
LinkReport LinkReport::NoAddress(const QString& argument) {
    LinkReport report;
    report.outcome = Outcome::Usage;
    report.link = argument;
    report.reason = u"no http(s) address in the argument"_qs;
    return report;
}

QString StepText(JobStep step, qint64 statusCode) {
    // Without a default label, a compiler that checks enum switches can point out a step added
    // later; the return after the switch catches a value outside the enum.
    switch (step) {
    case JobStep::None:
        return {};
    case JobStep::ShareLink:
        return u"share link"_qs;
    case JobStep::ItemId:
        return u"item id"_qs;
    case JobStep::ItemInfo:
        return u"item-info answer"_qs;
    case JobStep::StatusCode:
        return u"status code %1"_qs.arg(statusCode);
    case JobStep::NoItem:
        return u"no item"_qs;
    case JobStep::RateLimited:
        return u"rate limit"_qs;
    case JobStep::NoPlayAddress:
        return u"no play address"_qs;
    case JobStep::VideoName:
        return u"video name"_qs;
    case JobStep::Download:
        return u"download"_qs;
    case JobStep::Save:
        return u"save"_qs;
    case JobStep::Cancelled:
        return u"interrupted"_qs;
    }
    return u"unknown step"_qs;
}

QString OutcomeText(LinkReport::Outcome outcome) {
    switch (outcome) {
    case LinkReport::Outcome::Saved:
        return u"saved"_qs;
    case LinkReport::Outcome::Exists:
        return u"exists"_qs;
    case LinkReport::Outcome::Archived:
        return u"archived"_qs;
    case LinkReport::Outcome::Failed:
        return u"failed"_qs;
    case LinkReport::Outcome::Usage:
        return u"usage"_qs;
    case LinkReport::Outcome::Resolved:
        return u"resolved"_qs;
    case LinkReport::Outcome::Interrupted:
        return u"interrupted"_qs;
    }
    return u"failed"_qs;
}

QString KindText(ItemKind kind) {
    switch (kind) {
    case ItemKind::Video:
        return u"video"_qs;
    case ItemKind::Images:
        return u"images"_qs;
    }
    return u"video"_qs;
}

QByteArray PathLines(const LinkReport& report) {
    QByteArray lines;
    for (const SavedFile& each : report.files) {
        if (each.media)
            lines += EscapeControl(each.path).toUtf8() + '\n'; // one line, whatever the folder's name
    }
    return lines;
}

QString FilesText(const LinkReport& report) {
    // An empty list gives -1 and a single file 0; both take the short way out. Three files give
    // "PATH and 2 more files".
    const qsizetype more = report.files.size() - 1;
    if (more <= 0)
        return report.file;
    return u"%1 and %2 more %3"_qs.arg(report.file).arg(more).arg(more == 1 ? u"file"_qs : u"files"_qs);
}

QString IsoDate(qint64 created) {
    if (created <= 0)
        return {};
    // Qt::UTC, not a UTC time zone, which ISO dates write as "+00:00" rather than "Z".
    return QDateTime::fromSecsSinceEpoch(created, Qt::UTC).toString(Qt::ISODate);
}

QJsonObject ReportObject(const LinkReport& report) {
    QJsonArray files;
    for (const SavedFile& each : report.files)
        files.append(each.path);
    // These keys are written for every outcome, with empty strings, zeros or an empty list where
    // nothing is known, so a reader need not test for them. QJsonObject sorts its keys, so the
    // order here does not show in the output.
    QJsonObject object{
        {u"link"_qs, report.link},
        {u"id"_qs, report.id},
        {u"kind"_qs, report.kind},
        {u"file"_qs, report.file},
        {u"files"_qs, files},
        {u"bytes"_qs, report.bytes},
        {u"outcome"_qs, OutcomeText(report.outcome)},
        {u"step"_qs, report.step},
        {u"reason"_qs, report.reason},
        {u"desc"_qs, report.fields.desc},
        {u"author"_qs, report.fields.author},
        {u"author_id"_qs, report.fields.authorId},
        {u"date"_qs, IsoDate(report.fields.created)},
        {u"duration_ms"_qs, report.fields.durationMs},
        {u"width"_qs, report.width},
        {u"height"_qs, report.height},
        {u"rendition"_qs, report.rendition},
    };
    // Here the key itself is left out for the other outcomes.
    if (report.outcome == LinkReport::Outcome::Resolved)
        object.insert(u"urls"_qs, QJsonArray::fromStringList(report.addresses));
    return object;
}

QByteArray JsonLine(const LinkReport& report) {
    const QJsonObject object = ReportObject(report);
    // QJsonDocument escapes the C0 controls only; DEL, the C1 controls and the other characters that
    // steer a terminal become \u escapes here, which keeps the values as they were and the line valid JSON.
    // They can stand only inside strings, since everything else of the line is ASCII. A character past
    // U+FFFF (a tag) is judged whole and written as its two surrogates, as JSON spells it.
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QString escaped;
    escaped.reserve(text.size());
    // The step is taken at the end of the body, since a character may be one or two UTF-16 units
    // long.
    for (qsizetype at = 0; at < text.size();) {
        // The bounds test comes before the look at the next unit. A surrogate without its partner
        // is judged alone, as one unit.
        const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
        for (qsizetype unit = at; unit < at + units; ++unit) {
            if (IsEscapedControl(c))
                escaped += u"\\u%1"_qs.arg(unsigned{text[unit].unicode()}, 4, 16, QChar(u'0'));
            else
                escaped += text[unit];
        }
        at += units;
    }
    return escaped.toUtf8() + '\n';
}

QString FailureLine(const LinkReport& report) {
    if (report.outcome == LinkReport::Outcome::Usage)
        return u"usage error: \"%1\": %2"_qs.arg(report.link, report.reason);
    // One arg call fills all the places at once, so a "%2" inside a percent-encoded link is not
    // taken for a marker.
    return u"failed: %1: %2: %3"_qs.arg(report.link, report.step, report.reason);
}

namespace {

QString Seconds(qint64 ms) {
    return u"%1 s"_qs.arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

} // namespace

// With `quiet`, a link that ended well and has no warnings gives an empty list.
QStringList StderrLines(const LinkReport& report, const QString& label, bool quiet, qint64 elapsedMs) {
    QStringList lines;
    switch (report.outcome) {
    case LinkReport::Outcome::Saved:
        if (!quiet) {
            // The speed is this run's: bytes an earlier run left took none of its time.
            const qint64 fetched = std::max<qint64>(report.bytes - report.earlierBytes, 0);
            // With 5000 bytes, 3000 of them from an earlier run, and 4000 ms, `fetched` is 2000
            // and the speed 2000 * 1000 / 4000 = 500 bytes a second. At 0 ms the fetched count
            // itself stands in, which avoids a division by zero.
            lines.append(u"%1 saved %2 (%3 in %4, %5/s)"_qs.arg(
                label, FilesText(report), HumanBytes(report.bytes), Seconds(elapsedMs),
                HumanBytes(elapsedMs > 0 ? fetched * 1000 / elapsedMs : fetched)));
        }
        break;
    case LinkReport::Outcome::Interrupted:
        lines.append(u"%1 interrupted: %2"_qs.arg(label, report.link));
        break;
    case LinkReport::Outcome::Exists:
        if (!quiet)
            lines.append(u"%1 exists %2 (kept; --overwrite replaces %3)"_qs.arg(
                label, FilesText(report), report.files.size() > 1 ? u"them"_qs : u"it"_qs));
        break;
    case LinkReport::Outcome::Archived:
        if (!quiet)
            lines.append(u"%1 archived %2 (in the archive; not downloaded)"_qs.arg(label, report.id));
        break;
    case LinkReport::Outcome::Resolved:
        if (!quiet)
            lines.append(u"%1 resolved %2 (%3, %4 to fetch; nothing fetched)"_qs.arg(
                label, report.id, report.kind,
                report.addresses.size() == 1 ? u"1 file"_qs : u"%1 files"_qs.arg(report.addresses.size())));
        break;
    case LinkReport::Outcome::Failed:
    case LinkReport::Outcome::Usage:
        lines.append(label + u' ' + FailureLine(report));
        break;
    }
    for (const QString& warning : report.warnings)
        lines.append(u"%1 warning: %2"_qs.arg(label, warning));
    return lines;
}

namespace {

// 21 gives "0:21" and 3725 gives "1:02:05": minutes are padded to two digits only when hours stand
// before them.
QString Clock(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString mmss = u"%1:%2"_qs.arg(minutes).arg(seconds % 60, 2, 10, QChar(u'0'));
    return hours > 0 ? u"%1:%2"_qs.arg(hours).arg(mmss.rightJustified(5, u'0')) : mmss;
}

} // namespace

QString ProgressText(qint64 received, qint64 total, double bytesPerSecond, qint64 stalledMs) {
    QString text = HumanBytes(received);
    const bool lengthKnown = total > 0;
    if (lengthKnown) {
        // The division rounds down, so 999 of 1000 bytes shows 99%, and 100% appears only once
        // everything has come. More bytes than announced still show 100%.
        const qint64 percent = received >= total ? 100 : received * 100 / total;
        text += u" of %1 (%2%)"_qs.arg(HumanBytes(total)).arg(percent);
    }
    if (stalledMs >= StalledAfterMs)
        return text + u", stalled %1 s"_qs.arg(stalledMs / 1000);
    // This bound also keeps the division for the time left away from zero.
    if (bytesPerSecond >= 1.0) {
        text += u", %1/s"_qs.arg(HumanBytes(static_cast<qint64>(bytesPerSecond)));
        if (lengthKnown && received < total) {
            // Adding 0.5 before the cast rounds to the nearest second: 1100 bytes left at 300 a
            // second is 3.67, shown as "0:04".
            const auto left =
                static_cast<qint64>(static_cast<double>(total - received) / bytesPerSecond + 0.5);
            text += u", %1 left"_qs.arg(Clock(left));
        }
    }
    return text;
}

} // namespace mirelo
