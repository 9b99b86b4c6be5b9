#pragma once

#include "job/DownloadList.h"
#include "job/JobHost.h"
#include "net/TMyQQ.h"
#include "save/FileWrite.h"
#include "save/PartFile.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The one routine that fetches an entry of a DownloadList into its part file and proves it whole: an
// address at a time, until one gives a file of the entry's family that is as long as announced and
// ends where its format says. Whatever it gives is ready to be put in place.
namespace mirelo {

class OutputFolder;

// What every entry of one item shares.
struct EntryContext {
    TMyQQ* fetcher = nullptr;
    std::shared_ptr<const OutputFolder> folder;
    QString itemId;       // goes into the part's record and the saved file's mark
    bool markItem = true; // false for a null id, which names a file but no item
    // Whose files and parts at the item's names are its own: the only ones kept, opened or replaced.
    FileOwner owner;
    // The largest file of each family: a video or a clip, an image or a cover, the music.
    qint64 maxVideoBytes = 0;
    qint64 maxImageBytes = 0;
    qint64 maxMusicBytes = 0;
    bool replaceExisting = true;
    WriteFunction writer;                    // empty: write(2)
    std::function<bool()> stopped;           // the job was told to stop
    std::function<void(const QString&)> log; // the optional log lines
    ProgressObserver progress;               // each file's bytes as they come
    // A file goes on from the bytes an earlier run left of it: where, and the whole file's size.
    std::function<void(qint64 offset, qint64 total)> resumed;
    // Addresses the file host refused for good in this job (IsFinalRefusal), with the status it gave,
    // where the request went and where its redirects ended: none of them is asked again. Shared by every
    // entry of the item.
    std::shared_ptr<QHash<QString, int>> goneAddresses = std::make_shared<QHash<QString, int>>();
};

struct EntryFetched {
    // Downloaded, proven whole, marked and synced, under its final name once committed; none when the
    // folder holds the file already (`kept`) or nothing came whole.
    std::unique_ptr<PartFile> file;
    std::optional<SaveResult> kept;
    QString ended;                    // the address the last download ended at
    qsizetype addressAt = -1;         // which of the entry's addresses gave the file; -1: none did
    JobStep failedAt = JobStep::None; // Download, or Save when the disk refused
    QString error;                    // why nothing came, naming the entry

    bool Ready() const { return file || kept; }
};

EntryFetched FetchEntry(const DownloadEntry& entry, const EntryContext& context);

// How a file of `entry` met at its name is shown whole (IsWholeFile): by its family's walk; none for the
// item's JSON, which has no walk.
std::optional<MediaFamily> WholeAs(const DownloadEntry& entry);

// Puts a fetched entry in place (or takes the kept file), on the calling thread: what the job reports of
// it. A failure's error names the entry.
SaveResult SaveEntry(EntryFetched& fetched, const DownloadEntry& entry, bool replaceExisting);

} // namespace mirelo
