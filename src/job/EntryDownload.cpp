#include "job/EntryDownload.h"

#include "job/MediaTarget.h"
#include "job/ProgressForwarder.h"
#include "net/AnswerHead.h"
#include "save/ItemMark.h"
#include "save/KeptFile.h"
#include "save/OutputFolder.h"

namespace mirelo {

namespace {

// A video's reasons read as they always have; every other file is named, so that a post's failure says
// which of its images it was.
QString Reason(const DownloadEntry& entry, const QString& why) {
    return entry.role == EntryRole::Video ? why : entry.label + u": "_qs + why;
}

qint64 MaxBytesOf(MediaFamily family, const EntryContext& context) {
    switch (family) {
    case MediaFamily::Image:
        return context.maxImageBytes;
    case MediaFamily::Audio:
        return context.maxMusicBytes;
    case MediaFamily::Video:
        break;
    }
    return context.maxVideoBytes;
}

void GiveUp(EntryFetched& fetched, JobStep step, const QString& why) {
    fetched.failedAt = step;
    fetched.error = why;
    fetched.file.reset();
}

// Readies a file whose bytes are all there for its commit. Marked before the bytes are synced and the
// file gets its name, so it never stands there unmarked (where the file system keeps no marks it stays
// unmarked, which the name rules allow); synced here, the slow part of a durable save, not while a host's
// thread waits on the commit.
void MarkAndSync(EntryFetched& fetched, const DownloadEntry& entry, const EntryContext& context) {
    PartFile& file = *fetched.file;
    if (context.markItem)
        WriteItemMark(file.Descriptor(), context.itemId);
    if (!file.Sync())
        GiveUp(fetched, JobStep::Save, Reason(entry, file.Error()));
}

// Writes what the job holds already (the item's JSON) the way a download is saved: a part, its mark,
// synced, then put in place.
EntryFetched WriteEntry(const DownloadEntry& entry, const EntryContext& context) {
    EntryFetched fetched;
    fetched.file =
        std::make_unique<PartFile>(context.folder, entry.stem + entry.ending, context.writer, context.owner);
    PartFile& file = *fetched.file;
    if (!file.IsOpen() || !file.Truncate(0) || !file.Write(entry.bytes)) {
        GiveUp(fetched, JobStep::Save, Reason(entry, file.Error()));
        return fetched;
    }
    MarkAndSync(fetched, entry, context);
    return fetched;
}

// Whether the failed address `at` gives way to the entry's next one. A video's renditions give way to
// the next when the file host says one is not there (4xx), and the last of them to the play address;
// the play address gives way to the answer's own resolution only when it has no 1080p one (404). An
// image's addresses are the same picture in other formats or from other hosts, worth asking after any
// failure of the file host. A disk that refuses or a stop ends the entry at once.
bool GivesWay(const DownloadEntry& entry, qsizetype at, int status, const PartFile& file, bool stopped) {
    if (stopped || !file.Error().isEmpty())
        return false;
    if (entry.role != EntryRole::Video)
        return true;
    if (at < entry.renditions.size())
        return status >= 400 && status < 500;
    return status == 404;
}

} // namespace

EntryFetched FetchEntry(const DownloadEntry& entry, const EntryContext& context) {
    const bool named = !entry.ending.isEmpty();
    EntryFetched fetched;
    // Kept only when it is this item's and whole: anything else at the name is downloaded over (this
    // item's broken file) or left to the claims and the commit (another's).
    if (!context.replaceExisting) {
        fetched.kept = KeptFile(*context.folder, NamesOf(entry), context.owner, WholeAs(entry));
        if (fetched.kept)
            return fetched;
    }
    if (entry.role == EntryRole::InfoJson)
        return WriteEntry(entry, context);
    // Never a request to an empty address: an entry without one fails before its part exists.
    if (entry.addresses.isEmpty()) {
        GiveUp(fetched, JobStep::Download, Reason(entry, u"the answer gives no address for it"_qs));
        return fetched;
    }

    // A file named from its bytes has a part named before they come: ".NAME_01.part".
    fetched.file = std::make_unique<PartFile>(context.folder, named ? entry.stem + entry.ending : entry.stem,
                                              context.writer, context.owner);
    PartFile& file = *fetched.file;
    if (!file.IsOpen()) {
        GiveUp(fetched, JobStep::Save, Reason(entry, file.Error()));
        return fetched;
    }
    TMyQQ& fetcher = *context.fetcher;
    const auto log = [&](const QString& line) {
        if (context.log)
            context.log(line);
    };
    MediaTarget target(file, MaxBytesOf(entry.family, context), context.itemId, entry.family);
    // An earlier run's part of this video goes on where it stopped, when its bytes hold up.
    ResumePoint from;
    if (entry.family == MediaFamily::Video && file.Found()) {
        QString why;
        if (const std::optional<ResumePoint> point = target.Continue(&why))
            from = *point;
        else
            log(u"【续传】"_qs + why);
    }
    if (from.offset > 0 && context.resumed)
        context.resumed(from.offset, from.total);
    ProgressForwarder progress(context.progress);
    fetcher.SetProgressObserver([&](qint64 received, qint64 total) {
        if (context.progress)
            progress.Observe(received, total);
    });

    const qsizetype renditions = entry.renditions.size();
    QString why;
    bool whole = false;
    bool broken = false; // the last file came to its end but is not whole
    for (qsizetype at = 0; at < entry.addresses.size(); ++at) {
        const QString& address = entry.addresses[at];
        // Some videos have no 1080p rendition; the ratio the answer named is then the one there is.
        if (entry.role == EntryRole::Video && at == renditions + 1)
            log(u"【无1080p】"_qs + address);
        why.clear();
        broken = false;
        int status = 0;
        if (const auto gone = context.goneAddresses->constFind(address);
            gone != context.goneAddresses->cend()) {
            // The file host said for good that it is not there (the same address may stand for two
            // renditions, or for a rendition and the play address): its answer holds for the whole job.
            whole = false;
            status = *gone;
            why = u"status %1, as before"_qs.arg(status);
        } else {
            whole = fetcher.SSLGetF(address, target, at == 0 ? from : ResumePoint{});
            fetched.ended = fetcher.LastAddress(); // where the redirects ended, a port of its own included
            status = fetcher.LastStatus();
            if (!whole) {
                why = fetcher.LastError().isEmpty() ? u"the download failed"_qs : fetcher.LastError();
                if (IsFinalRefusal(status)) {
                    context.goneAddresses->insert(address, status);
                    context.goneAddresses->insert(fetcher.LastAddress(), status);
                }
            } else if (!target.Verify(&why)) {
                broken = true;
            }
        }
        whole = whole && !broken;
        if (whole) {
            fetched.addressAt = at;
            if (at < renditions)
                log(u"【清晰度】"_qs + DescribeRendition(entry.renditions[at]));
            break;
        }
        const bool stopped = context.stopped && context.stopped();
        if (at + 1 >= entry.addresses.size() || !GivesWay(entry, at, status, file, stopped))
            break;
        if (at < renditions)
            log(u"【清晰度】"_qs + entry.renditions[at].gearName + u": "_qs + why);
    }
    fetcher.SetProgressObserver({});
    progress.Flush();

    if (!whole) {
        // A part the file host's answer was turned down for is no start for a later run either, nor one
        // the disk refused (it is room that is short), nor one proven broken; one cut off by the network
        // or a cancel is.
        const bool diskFailed = !file.Error().isEmpty();
        if (target.Refused() || diskFailed || broken)
            file.Discard();
        GiveUp(fetched, diskFailed ? JobStep::Save : JobStep::Download, Reason(entry, why));
        return fetched;
    }
    if (!named)
        file.SetFinalName(entry.stem + u'.' + ExtensionOf(target.Format()));
    // A job that was told to stop saves nothing, even when its last bytes came in time.
    if (context.stopped && context.stopped()) {
        GiveUp(fetched, JobStep::Cancelled, u"cancelled"_qs);
        return fetched;
    }
    MarkAndSync(fetched, entry, context);
    return fetched;
}

std::optional<MediaFamily> WholeAs(const DownloadEntry& entry) {
    if (entry.role == EntryRole::InfoJson)
        return std::nullopt;
    return entry.family;
}

SaveResult SaveEntry(EntryFetched& fetched, const DownloadEntry& entry, bool replaceExisting) {
    if (fetched.kept)
        return *fetched.kept;
    SaveResult saved;
    if (fetched.file)
        saved = fetched.file->Commit(replaceExisting, WholeAs(entry));
    else
        saved.error = fetched.error;
    if (!saved.FileThere() && fetched.file)
        saved.error = entry.label + u": "_qs + saved.error;
    return saved;
}

} // namespace mirelo
