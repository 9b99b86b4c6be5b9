#pragma once

#include "job/JobHost.h"
#include "job/JobSettings.h"

#include <QString>
#include <QThread>
#include <memory>
#include <optional>

namespace mirelo {

class HostLink;
class TMyQQ;
struct ItemInfo;
struct PlayAddresses;
struct DownloadEntry;

// One download job on a thread of its own: share link → item id → item-info answer → the list of what
// the item holds (its video, or a post's images and clips, and the extras the front end wants) → each
// entry streamed into its part file and proven whole → the video committed and prompted for on the host's
// thread (a post's pieces as they come, with one prompt at the end) → idle state again. It reaches its
// front end only through the HostLink.
//
// Nobody owns a started job: when its thread has finished it is deleted, by deleteLater on the thread
// that created it (run() arranges that), or sooner by the JobSupervisor that started it, which deletes
// its finished jobs at once when it shuts down, since an ending event loop may never serve deleteLater.
// Both go through QObject, so the supervisor's QPointers see either.
class TCaiThread : public QThread {
    Q_OBJECT
public:
    // The job kind that parses and downloads; any other kind only resets the host.
    static constexpr int ParseAndDownload = 1;
    static constexpr const char* MobileUserAgent =
        "Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/55.0.2883.87 Mobile Safari/537.36";

    // The job takes its own copy of the share link, so a later start cannot change it.
    TCaiThread(int ID, QString shareLink, std::shared_ptr<HostLink> link, JobSettings settings = {});
    ~TCaiThread() override;

    // Constructs a job and starts it at once; the pointer is only valid until the job is deleted.
    static TCaiThread* Start(int ID, QString shareLink, std::shared_ptr<HostLink> link,
                             JobSettings settings = {});

    // Runs on the host's thread while the job waits: puts the downloaded FData in place as VideoName +
    // ".mp4" in the host's download folder (or takes the file kept there) and, when the file is there,
    // asks whether to open it.
    SaveResult SaveAndPrompt(JobHost& host);

    QString VideoName; // the item id as the answer spelled it

protected:
    void run() override; // Execute

private:
    void RunPipeline(TMyQQ& fetcher, JobOutcome& outcome);
    void RunParseStage(TMyQQ& fetcher, const ItemInfo& info, const QString& referer, JobOutcome& outcome);
    // Downloads and saves what the item holds (the video, or a post's images and clips, and the extras
    // the front end wants); gives the address the video's download ended at.
    QString Download(TMyQQ& fetcher, const ItemInfo& info, const PlayAddresses& addresses,
                     JobOutcome& outcome);
    // The fetcher's retries of a download: the settings' count, each after its wait, told to the host.
    RetryPolicy RetryPolicyOf();
    // The host's name for the file, when it is a plain one (maybe with folders before it: "a/b/NAME");
    // VideoName otherwise.
    QString FileNameOf(JobHost& host) const;
    // Puts the rendition of the video entry's address `addressAt` into the outcome.
    void NoteRendition(JobOutcome& outcome, const DownloadEntry& entry, qsizetype addressAt) const;
    // The job's end as the host hears it: a job whose files are there succeeded, one that was stopped
    // was cancelled, whatever came before.
    void Settle(JobOutcome& outcome) const;
    void Finish(const JobOutcome& outcome);
    // Takes the end of an earlier job of the same item (IdLanes) as this job's.
    void TakeOutcome(JobOutcome& outcome, const JobOutcome& first);
    void NoteFault(JobOutcome& outcome, JobStep step, const QString& reason);
    bool LogEnabled();
    bool Stopped() const;

    int FID;
    std::unique_ptr<PartFile> FData;  // the video as it downloads; empty for a kept file
    std::optional<SaveResult> m_kept; // the file the folder holds already, when the host keeps it
    ItemFields m_fields;              // what the answer says of the video
    QString m_shareLink;
    std::shared_ptr<HostLink> m_link;
    JobSettings m_settings;
    JobStep m_stage = JobStep::None; // where an unexpected error is put down to
    bool m_saved = false;            // the file is there: the job succeeded
    QString m_laneId;                // the item id whose lane this job leads, to leave when it ends
};

} // namespace mirelo
