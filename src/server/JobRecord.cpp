/*
 * Turns job records into JSON and back, and settles a record once its job has ended. RecordObject
 * builds the common object, StoredObject adds the request to it for the records file, and
 * RecordFromStored reads that form back, refusing a record whose id, link, state or file paths do
 * not hold up. SettleRecord takes the result from the job's report, with StateOfReport, Below and
 * CoverOf working out state, paths and picture.
 */
#include "server/JobRecord.h"

#include "media/MediaFormat.h"
#include "text/ErrorOut.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <utility>

namespace mirelo {

namespace {

// These words are also stored, so renaming one makes RecordFromStored refuse records written with
// the former word.
constexpr std::pair<JobState, QStringView> StateNames[] = {
    {JobState::Queued, u"queued"},       {JobState::Running, u"running"},   {JobState::Saved, u"saved"},
    {JobState::Exists, u"exists"},       {JobState::Archived, u"archived"}, {JobState::Failed, u"failed"},
    {JobState::Cancelled, u"cancelled"},
};

constexpr std::pair<RenditionChoice, QStringView> FormatNames[] = {
    {RenditionChoice::Play, u"play"},
    {RenditionChoice::Best, u"best"},
    {RenditionChoice::H264, u"h264"},
};

// The fields of a report a record carries, with what they say before the job ended.
struct ReportField {
    QStringView key;
    bool number;
};
// SettleRecord, RecordObject and RecordFromStored all walk this list, so a report field not named
// here is dropped when the job ends.
constexpr ReportField ReportFields[] = {
    {u"id", false},         {u"kind", false}, {u"bytes", true},   {u"outcome", false},   {u"step", false},
    {u"reason", false},     {u"desc", false}, {u"author", false}, {u"author_id", false}, {u"date", false},
    {u"duration_ms", true}, {u"width", true}, {u"height", true},  {u"rendition", false},
};

// Whole seconds in UTC: milliseconds are lost once a record has been stored and read again.
QString IsoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

QJsonValue IsoTimeOrNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(IsoTime(time)) : QJsonValue(QJsonValue::Null);
}

// The path of `path` below `base`; empty when it is not below it.
QString Below(const QString& base, const QString& path) {
    // QDir takes an empty path as the current directory, so an unset folder would otherwise match
    // files below the working directory.
    if (base.isEmpty())
        return {};
    // With base /out, /out/a/b.mp4 gives a/b.mp4, while /other/b.mp4 gives ../other/b.mp4, which
    // the check below turns into an empty result. The base itself gives "." and is refused too.
    const QString relative = QDir::fromNativeSeparators(QDir(base).relativeFilePath(path));
    return IsPlainRelativePath(relative) ? relative : QString();
}

bool IsImageFile(const QString& path) {
    return ExtensionsOf(MediaFamily::Image).contains(QFileInfo(path).suffix().toLower());
}

// The picture of the item among its files: its saved cover, else a post's first image.
QString CoverOf(const QList<RecordFile>& files, const QString& kind) {
    // clip.cover.jpg has the complete base name clip.cover and matches; a file marked as media is
    // passed over even with such a name.
    for (const RecordFile& file : files) {
        if (!file.media && QFileInfo(file.path).completeBaseName().endsWith(u".cover"_qs) &&
            IsImageFile(file.path))
            return FileUrl(file.path);
    }
    if (kind == KindText(ItemKind::Images)) {
        for (const RecordFile& file : files) {
            if (file.media && IsImageFile(file.path))
                return FileUrl(file.path);
        }
    }
    return {};
}

} // namespace

QString StateText(JobState state) {
    for (const auto& [each, name] : StateNames) {
        if (each == state)
            return name.toString();
    }
    return u"failed"_qs;
}

std::optional<JobState> StateFromText(const QString& text) {
    for (const auto& [each, name] : StateNames) {
        if (name == text)
            return each;
    }
    return std::nullopt;
}

// Defined by exclusion, so a state added to the enum counts as finished unless it is named here.
bool IsFinished(JobState state) {
    return state != JobState::Queued && state != JobState::Running;
}

QString FormatText(RenditionChoice format) {
    for (const auto& [each, name] : FormatNames) {
        if (each == format)
            return name.toString();
    }
    return u"play"_qs;
}

std::optional<RenditionChoice> FormatFromText(const QString& text) {
    for (const auto& [each, name] : FormatNames) {
        if (name == text)
            return each;
    }
    return std::nullopt;
}

// Splitting at '/' makes a leading, trailing or doubled slash show up as an empty segment, so
// "/a", "a/" and "a//b" fail. Whole segments are compared, so a name like "..a" passes.
bool IsPlainRelativePath(const QString& path) {
    if (path.isEmpty() || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const QStringView segment : QStringView(path).split(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return false;
    }
    return true;
}

QString FileUrl(const QString& relativePath) {
    // Encoded segment by segment because toPercentEncoding would turn '/' into %2F: "a b/c#1.jpg"
    // becomes /files/a%20b/c%231.jpg.
    QString url = u"/files"_qs;
    for (const QString& segment : relativePath.split(u'/'))
        url += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return url;
}

QJsonObject RecordObject(const JobRecord& record) {
    QJsonObject object;
    object.insert(u"link"_qs, record.link);
    for (const ReportField& field : ReportFields) {
        const QString key = field.key.toString();
        // A key absent from the report gives an undefined value, neither double nor string, so a
        // queued job still shows the field: bytes as 0, outcome as an empty string.
        const QJsonValue value = record.report.value(key);
        if (field.number)
            object.insert(key, value.isDouble() ? value : QJsonValue(0));
        else
            object.insert(key, value.isString() ? value : QJsonValue(QString()));
    }
    QJsonArray files;
    for (const RecordFile& file : record.files)
        files.append(QJsonObject{{u"path"_qs, file.path},
                                 {u"url"_qs, FileUrl(file.path)},
                                 {u"bytes"_qs, file.bytes},
                                 {u"media"_qs, file.media}});
    object.insert(u"file"_qs, record.files.isEmpty() ? QString() : record.files.first().path);
    object.insert(u"files"_qs, files);
    object.insert(u"job"_qs, record.job);
    object.insert(u"state"_qs, StateText(record.state));
    object.insert(u"progress"_qs, QJsonObject{{u"bytes"_qs, record.progress.bytes},
                                              {u"total"_qs, record.progress.total},
                                              {u"bytes_per_second"_qs, record.progress.bytesPerSecond}});
    object.insert(u"created"_qs, IsoTimeOrNull(record.created));
    object.insert(u"finished"_qs, IsoTimeOrNull(record.finished));
    object.insert(u"cover"_qs,
                  record.cover.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(record.cover));
    return object;
}

QJsonObject StoredObject(const JobRecord& record) {
    QJsonObject object = RecordObject(record);
    object.insert(u"request"_qs, QJsonObject{{u"format"_qs, FormatText(record.request.format)},
                                             {u"cover"_qs, record.request.cover},
                                             {u"music"_qs, record.request.music},
                                             {u"info_json"_qs, record.request.infoJson}});
    return object;
}

std::optional<JobRecord> RecordFromStored(const QJsonObject& object, QString* error) {
    JobRecord record;
    record.job = object.value(u"job"_qs).toString();
    // The id has to equal its own percent-encoding, which leaves letters, digits, '-', '.', '_'
    // and '~'. "a-1" passes; "a/1" encodes to a%2F1 and is refused.
    if (record.job.isEmpty() || record.job.size() > 64 ||
        QUrl::toPercentEncoding(record.job) != record.job.toLatin1()) {
        Fail(error, u"a record without a plain job id"_qs);
        return std::nullopt;
    }
    record.link = object.value(u"link"_qs).toString();
    if (record.link.isEmpty()) {
        Fail(error, u"record %1 has no link"_qs.arg(record.job));
        return std::nullopt;
    }
    const std::optional<JobState> state = StateFromText(object.value(u"state"_qs).toString());
    if (!state) {
        Fail(error, u"record %1 has no state"_qs.arg(record.job));
        return std::nullopt;
    }
    record.state = *state;
    record.created = QDateTime::fromString(object.value(u"created"_qs).toString(), Qt::ISODate);
    record.finished = QDateTime::fromString(object.value(u"finished"_qs).toString(), Qt::ISODate);
    const QJsonObject progress = object.value(u"progress"_qs).toObject();
    record.progress.bytes = progress.value(u"bytes"_qs).toInteger(0);
    record.progress.total = progress.value(u"total"_qs).toInteger(-1);
    record.progress.bytesPerSecond = progress.value(u"bytes_per_second"_qs).toInteger(0);
    const QJsonObject request = object.value(u"request"_qs).toObject();
    // An unknown format word does not cost the record, unlike an unknown state: it falls back to
    // Play.
    record.request.format =
        FormatFromText(request.value(u"format"_qs).toString()).value_or(RenditionChoice::Play);
    record.request.cover = request.value(u"cover"_qs).toBool();
    record.request.music = request.value(u"music"_qs).toBool();
    record.request.infoJson = request.value(u"info_json"_qs).toBool();
    // A queued or running record was stored with RecordObject's placeholders; copying them would
    // fill a report that has to stay empty until the job ends.
    if (IsFinished(record.state)) {
        for (const ReportField& field : ReportFields) {
            const QString key = field.key.toString();
            if (object.contains(key))
                record.report.insert(key, object.value(key));
        }
    }
    for (const QJsonValue& each : object.value(u"files"_qs).toArray()) {
        const QJsonObject file = each.toObject();
        RecordFile kept{file.value(u"path"_qs).toString(), file.value(u"bytes"_qs).toInteger(0),
                        file.value(u"media"_qs).toBool(true)};
        // The files of a record are served: a path that could lead out of the folder is never one.
        if (!IsPlainRelativePath(kept.path)) {
            // One such path refuses the whole record, not just that file.
            Fail(error, u"record %1 names a file outside the folder"_qs.arg(record.job));
            return std::nullopt;
        }
        record.files.append(kept);
    }
    // The stored cover is not read but worked out anew from the checked files. This has to follow
    // the report and the files, since the kind decides whether a post's first image can serve.
    record.cover = CoverOf(record.files, record.report.value(u"kind"_qs).toString());
    return record;
}

JobState StateOfReport(const LinkReport& report, const JobOutcome& outcome) {
    // Looked at first, so a job that stopped at the Cancelled step counts as cancelled whatever
    // outcome its report carries.
    if (outcome.failedAt == JobStep::Cancelled)
        return JobState::Cancelled;
    switch (report.outcome) {
    case LinkReport::Outcome::Saved:
    case LinkReport::Outcome::Resolved:
        return JobState::Saved;
    case LinkReport::Outcome::Exists:
        return JobState::Exists;
    case LinkReport::Outcome::Archived:
        return JobState::Archived;
    case LinkReport::Outcome::Interrupted:
        return JobState::Cancelled;
    case LinkReport::Outcome::Failed:
    case LinkReport::Outcome::Usage:
        break;
    }
    return JobState::Failed;
}

void SettleRecord(JobRecord& record, const JobOutcome& outcome, const LinkReport& report,
                  const QString& downloadDir, const QString& currentDir, const QDateTime& now) {
    record.state = StateOfReport(report, outcome);
    LinkReport told = report;
    // The report of a cancelled job may carry another outcome; changing it in the copy keeps the
    // record's outcome field in step with its state.
    if (record.state == JobState::Cancelled)
        told.outcome = LinkReport::Outcome::Interrupted;
    const QJsonObject all = ReportObject(told);
    record.report = {};
    // Inserting an undefined value adds no key, so a field that ReportObject leaves out stays
    // absent and RecordObject supplies its placeholder.
    for (const ReportField& field : ReportFields)
        record.report.insert(field.key.toString(), all.value(field.key.toString()));
    record.files.clear();
    for (const SavedFile& file : report.files) {
        QString relative = Below(downloadDir, file.path);
        // A file below neither folder gets no entry in the record.
        if (relative.isEmpty())
            relative = Below(currentDir, file.path);
        if (!relative.isEmpty())
            record.files.append(RecordFile{relative, file.bytes, file.media});
    }
    record.cover = CoverOf(record.files, report.kind);
    record.finished = now;
    // A job that saved 5000 bytes ends at 5000 of 5000 with speed 0. The other endings keep the
    // bytes and total last reached and clear just the speed.
    if (record.state == JobState::Saved || record.state == JobState::Exists)
        record.progress = JobProgress{report.bytes, report.bytes, 0};
    else
        record.progress.bytesPerSecond = 0;
}

} // namespace mirelo
