#pragma once

#include "api/ItemInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// What a front end (the window, the command line, a test) offers a download job. Every call runs on the
// host's own thread. DownloadDir, ReplaceExisting and Lanes are asked by the JobSupervisor as it starts a
// job, and the job takes a copy of the answers along; all other calls the job carries over with its HostLink,
// queued where it need not wait and blocking where it needs the answer (LogEnabled, AlreadyArchived,
// FileNameFor with NamesHoldId, SeparatesNullItems and Claims, the save and its prompt).
namespace mirelo {

class IdLanes;
class NameClaims;

// The step at which a job gave up, for front ends that report failures (the window does not).
enum class JobStep {
    None,          // saved (or kept, when the file existed and the host keeps existing files)
    ShareLink,     // the share link could not be fetched
    ItemId,        // the redirected address held no item id
    ItemInfo,      // the item-info answer was empty or could not be parsed (of the first source)
    StatusCode,    // the answer's status_code was not 0 (of the first source)
    NoItem,        // the answer named no item (a removed or private item, or a refusal)
    RateLimited,   // the service limits requests from this address (HTTP 429, or a verification page)
    NoPlayAddress, // the answer held no play address
    VideoName,     // the answer's aweme_id, the file's name, was empty or no plain name
    Download,      // the download failed after its retry
    Save,          // the file could not be written (or the save refused the name after all)
    Cancelled,     // the front end went away
};

// One file a job saved (or kept) for its item.
struct SavedFile {
    QString path;         // full path
    qint64 bytes = 0;     // of the file in place
    bool media = true;    // the video, an image or a live photo's clip; false for the extras beside them
    bool existed = false; // it was there already and was kept
};

// What an item is: a video, or an image post (its images, and the clips of its live photos).
enum class ItemKind { Video, Images };

struct JobOutcome {
    QString link; // the share link the job was given
    QString id;   // VideoName, as the answer gave it
    QString file; // full path of the saved (or kept) file
    qint64 bytes = 0;
    JobStep failedAt = JobStep::None;
    qint64 statusCode = 0;       // with JobStep::StatusCode
    QString reason;              // the fetcher's LastError, or a short text of our own
    bool existed = false;        // the file was there already and was kept
    bool archived = false;       // the host had fetched this id before: nothing was downloaded
    bool sourcesRefused = false; // every item source refused: another source, or cookies, might help
    bool nullId = false;         // the id is the text of a JSON null: it names the file but is no id to keep
    // The job met an id an earlier job of its front end held, and took that job's outcome as its own
    // (IdLanes): nothing of it is new, and nothing was downloaded for it.
    bool followed = false;
    ItemKind kind = ItemKind::Video;
    // Every file of the item, media first in their order, then the extras; `file` is the first of them and
    // `bytes` the sum over all.
    QList<SavedFile> files;
    // What the job left out or could not add without failing: a field the answer lacks, an extra whose
    // download failed. One line each, for the front end to show as warnings.
    QStringList warnings;
    // What the answer said of the item; empty until the job read it.
    ItemFields fields;
    // The video's rendition: the gear name of the answer's rendition the file came from (or, resolved, the
    // one it would be asked from first), "play" for the clean play address; empty for a post.
    QString rendition;
    // The picture of that rendition, else the one the answer gives for the item; 0: not known.
    qint64 width = 0;
    qint64 height = 0;
    // The job resolved the item and fetched nothing, as its settings asked (JobSettings::simulate).
    bool resolved = false;
    // With `resolved`: the address each file of the item would be fetched from first, its media in their
    // order, then the extras asked for.
    QStringList addresses;
    // The Referer the downloads send (or, resolved, would send) to the file hosts: the settings' own, else
    // the one the answering source asks for; empty: none. Empty too when no source answered.
    QString referer;
};

class JobHost {
public:
    virtual ~JobHost() = default;

    // Progress text (status pane 2); the empty text clears it.
    virtual void SetBarText(const QString& Str) = 0;
    // Button back to its start state: Tag 0, caption "解析下载".
    virtual void ResetButton() = 0;
    // One line into the log (Memo1).
    virtual void AppendLog(const QString& line) = 0;
    // Whether the optional log lines are wanted (RzCheckBox1 ticked). Asked each time such a line is due:
    // the box can be ticked while a job runs.
    virtual bool LogEnabled() = 0;
    // The folder videos are saved in, ending with a separator (TempDir for the window). Asked once per
    // job, when it starts.
    virtual QString DownloadDir() = 0;
    // Whether a file that exists already is replaced (the window always replaces). Asked once per job,
    // when it starts.
    virtual bool ReplaceExisting() { return true; }
    // The file's name without ".mp4": VideoName (item.id, a plain name) unless the host names files
    // otherwise. A name that is no plain, visible file name is not used; the job falls back to VideoName.
    virtual QString FileNameFor(const ItemFields& item) { return item.id; }
    // Whether the names FileNameFor gives hold the item id (the window's, which are the id, always do). An
    // unmarked file at a name that holds the id is this item's; at any other name it may be another's.
    virtual bool NamesHoldId() { return true; }
    // Whether an item whose id is null (whose text, "null", names no item) owns no file at its name: it is
    // then never kept and never replaces a file, and goes to "NAME [2]", "NAME [3]"… (the command line).
    // False: a file at its name that carries no mark is its own, and replaced, as the window always did.
    virtual bool SeparatesNullItems() { return false; }
    // The names the host's jobs have taken, shared by every job of one run so that two items never get
    // one name. None: each job goes by what the folder holds, which is enough where names are ids.
    virtual std::shared_ptr<NameClaims> Claims() { return nullptr; }
    // The lanes of the item ids the host's jobs meet, shared by all of them, so that two jobs never work
    // on one item at once (IdLanes). None: jobs go their own ways. Asked once per job, when it starts.
    virtual std::shared_ptr<IdLanes> Lanes() { return nullptr; }
    // True when the host has fetched this id before and wants no second copy: the job then ends at the
    // answer, successfully, with `archived` set.
    virtual bool AlreadyArchived(const QString& id) {
        Q_UNUSED(id);
        return false;
    }
    // The completion prompt for VideoName + ".mp4"; true means "open it".
    virtual bool AskOpen(const QString& videoName) = 0;
    // The completion prompt for an image post whose images are saved; true means "open it" (its first
    // image). Hosts without prompts answer as they do for a video.
    virtual bool AskOpenPost(const QString& postId) { return AskOpen(postId); }
    // Open a saved file with the desktop's default program.
    virtual void OpenFile(const QString& path) = 0;
    // Download progress; calls are throttled by the job.
    virtual void DownloadProgress(qint64 received, qint64 total) {
        Q_UNUSED(received);
        Q_UNUSED(total);
    }
    // A line for front ends that tell more than the window's log, whose lines stay as they were: an item
    // source moving in the order of the front end's jobs (the command line prints it with -v).
    virtual void SourceNote(const QString& line) { Q_UNUSED(line); }
    // The job waits as the service asked (Retry-After) before it asks `source` again: called once a second
    // with the seconds left and why, and with 0 when the wait is over.
    virtual void Waiting(qint64 secondsLeft, const QString& source, const QString& why) {
        Q_UNUSED(secondsLeft);
        Q_UNUSED(source);
        Q_UNUSED(why);
    }
    // The job waits before it tries a download again: called once a second with the seconds left and why
    // the last try failed, and with 0 when the wait is over.
    virtual void Retrying(qint64 secondsLeft, const QString& why) {
        Q_UNUSED(secondsLeft);
        Q_UNUSED(why);
    }
    // A download goes on from `offset` bytes an earlier run left of a file of `total` bytes (-1: unknown);
    // the progress after it still counts from the file's start.
    virtual void DownloadResumed(qint64 offset, qint64 total) {
        Q_UNUSED(offset);
        Q_UNUSED(total);
    }
    // The job is over; called once, after the end-of-job reset.
    virtual void JobFinished(const JobOutcome& outcome) { Q_UNUSED(outcome); }
};

} // namespace mirelo
