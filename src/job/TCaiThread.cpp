#include "job/TCaiThread.h"

#include "api/ItemInfo.h"
#include "job/HostLink.h"
#include "job/ItemId.h"
#include "job/ItemMark.h"
#include "job/ItemSources.h"
#include "job/NameClaims.h"
#include "job/OutputFolder.h"
#include "job/ProgressForwarder.h"
#include "job/VideoFile.h"
#include "job/VideoTarget.h"
#include "net/CurlGlobal.h"
#include "net/TMyQQ.h"
#include "text/ErrorOut.h"
#include "text/ShareText.h"
#include "text/StringRules.h"

#include <QScopeGuard>
#include <cstring>
#include <exception>
#include <memory>

namespace mirelo {

TCaiThread::TCaiThread(int ID, QString shareLink, std::shared_ptr<HostLink> link, JobSettings settings)
    : FID(ID), m_shareLink(std::move(shareLink)), m_link(std::move(link)), m_settings(std::move(settings)) {}

TCaiThread::~TCaiThread() = default;

TCaiThread* TCaiThread::Start(int ID, QString shareLink, std::shared_ptr<HostLink> link,
                              JobSettings settings) {
    auto* job = new TCaiThread(ID, std::move(shareLink), std::move(link), std::move(settings));
    job->start();
    return job;
}

void TCaiThread::run() {
    // Deleted on the thread that created it once this thread has finished (see TCaiThread.h).
    connect(this, &QThread::finished, this, &QObject::deleteLater);

    JobOutcome outcome;
    outcome.link = m_shareLink;
    std::unique_ptr<TMyQQ> fetcher;
    try {
        FetcherOptions options;
        options.caFile = m_settings.caFile;
        options.cancel = m_link->CancelFlag();
        options.limits = m_settings.fetcherLimits;
        options.cookies = m_settings.cookies;
        options.proxy = m_settings.proxy;
        fetcher = std::make_unique<TMyQQ>(nullptr, std::move(options));
        if (FID == ParseAndDownload)
            RunPipeline(*fetcher, outcome);
        else
            outcome.reason = u"job kind %1 does nothing"_qs.arg(FID);
    } catch (...) {
        // The fetcher never throws and the parse stage guards itself: this is memory running out.
        NoteFault(outcome, m_stage, u"unexpected error"_qs);
    }
    FData.reset(); // a temp file that was not put in place goes now, not when the job object does
    try {
        Finish(outcome); // the host's reset comes in every outcome
    } catch (...) {
        // Without memory to queue the reset there is nothing left to tell the host with.
    }
    fetcher.reset();
    ReleaseThreadState();
}

void TCaiThread::Finish(JobOutcome& outcome) {
    if (m_saved) {
        outcome.failedAt = JobStep::None;
        outcome.reason.clear();
    } else if (m_link->IsCancelled()) {
        outcome.failedAt = JobStep::Cancelled;
        outcome.reason = u"cancelled"_qs;
    }
    m_link->Post([](JobHost& host) { host.SetBarText(QString()); });
    m_link->Post([](JobHost& host) { host.ResetButton(); });
    m_link->Post([outcome](JobHost& host) { host.JobFinished(outcome); });
}

void TCaiThread::RunPipeline(TMyQQ& fetcher, JobOutcome& outcome) {
    m_stage = JobStep::ShareLink;
    // Following the share link: only where its redirects end matters, not the page. People paste the
    // whole share text the phone app copies; its first http(s) address is the link. A text without one
    // is asked for as it stands, and how that ends is the fetcher's answer.
    const QString address = FirstAddress(m_shareLink);
    fetcher.SSLGetS(address.isEmpty() ? m_shareLink : address);
    if (!fetcher.LastError().isEmpty())
        NoteFault(outcome, JobStep::ShareLink, fetcher.LastError());
    if (Stopped())
        return;

    // The item id is the path segment after "/video/" (an image post's: "/note/" or "/slides/") in the
    // address the redirects ended at.
    m_stage = JobStep::ItemId;
    const QString itemId = ItemIdOfAddress(fetcher.Http.Request.URL);
    if (itemId.isEmpty())
        NoteFault(outcome, JobStep::ItemId, u"no item id in %1"_qs.arg(fetcher.Http.Request.URL));

    // Asking for the item: an empty id is asked for all the same; the answers decide how the job ends.
    m_stage = JobStep::ItemInfo;
    const QList<ItemSource> sources =
        m_settings.sources.isEmpty() ? BuiltInItemSources(m_settings.endpoint) : m_settings.sources;
    const SourcesAnswer asked = AskItemSources(fetcher, sources, itemId, [this] { return Stopped(); });
    // The window's log has always recorded an item-info answer it could not read.
    if (asked.firstUnparsable)
        m_link->Post([](JobHost& host) { host.AppendLog(u"解析发生错误"_qs); });
    if (!asked.info) {
        if (outcome.failedAt == JobStep::None) {
            outcome.statusCode = asked.statusCode;
            outcome.sourcesRefused = asked.everyRefused;
        }
        NoteFault(outcome, asked.failedAt, asked.reason);
        return;
    }
    if (Stopped())
        return;
    // The download sends the Referer the answering source asks for, unless the front end chose one.
    const ItemSource& source = sources[asked.source];
    const QString referer =
        m_settings.referer.value_or(source.sendsReferer ? WebReferer.toString() : QString());

    // Reading the answer and downloading what it names is one guarded stage: whatever fails in it is
    // logged, and the job goes on to its reset.
    try {
        RunParseStage(fetcher, *asked.info, referer, outcome);
    } catch (const std::exception& error) {
        m_link->Post([](JobHost& host) { host.AppendLog(u"解析发生错误"_qs); });
        NoteFault(outcome, m_stage, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        m_link->Post([](JobHost& host) { host.AppendLog(u"解析发生错误"_qs); });
        NoteFault(outcome, m_stage, u"unexpected error"_qs);
    }
}

void TCaiThread::RunParseStage(TMyQQ& fetcher, const ItemInfo& info, const QString& referer,
                               JobOutcome& outcome) {
    // A job succeeds only with a video: an answer that names none has ended the job before, and one whose
    // item holds no usable play address or name ends it here, before any request goes to an empty
    // address and before anything could be saved under an empty name.
    VideoName = info.item.id;
    outcome.id = VideoName;
    outcome.nullId = info.item.nullId;
    if (info.play.isEmpty()) {
        NoteFault(outcome, JobStep::NoPlayAddress, u"the answer held no play address"_qs);
        return;
    }
    // The id becomes the file's name: refused now, not after a download it could never be saved from.
    if (QString problem; !ItemIdFits(VideoName, &problem)) {
        NoteFault(outcome, JobStep::VideoName, problem);
        return;
    }
    m_fields = info.item;

    // The clean play address, without the watermark, at the higher resolution.
    const QString clean = ReplaceStr(info.play, u"/playwm/"_qs, u"/play/"_qs);
    const QString play = ReplaceStr(clean, u"=720p"_qs, u"=1080p"_qs);
    if (LogEnabled())
        m_link->Post([line = u"【VideoUrl】"_qs + play](JobHost& host) { host.AppendLog(line); });

    // The mobile user agent stays for the rest of the job, the download included, whichever source's agent
    // asked for the item.
    fetcher.Http.Request.UserAgent = QString::fromLatin1(MobileUserAgent);
    fetcher.Http.Request.Referer = referer;
    if (Stopped())
        return;

    m_stage = JobStep::Download;
    // One redirect chain from the clean play address, whose final body is the video.
    const QString ended = Download(fetcher, play, clean, outcome);

    // The address the download ended at is logged whether or not the download succeeded.
    if (LogEnabled())
        m_link->Post([line = u"【无水印】"_qs + ended](JobHost& host) { host.AppendLog(line); });
}

QString TCaiThread::Download(TMyQQ& fetcher, const QString& play, const QString& fallback,
                             JobOutcome& outcome) {
    struct Place {
        QString name;
        bool archived = false;
        bool known = false;
        bool holdsId = true;
        std::shared_ptr<NameClaims> claims;
    };
    const Place place = m_link->Call(
        [this](JobHost& host) {
            // The text of a null id names no item, so no archive can hold it.
            if (!m_fields.nullId && host.AlreadyArchived(VideoName))
                return Place{{}, true, true, true, {}};
            return Place{FileNameOf(host), false, true, host.NamesHoldId(), host.Claims()};
        },
        Place{});
    if (!place.known)
        return play; // the front end is gone
    if (place.archived) {
        outcome.archived = true;
        m_saved = true;
        return play;
    }

    std::shared_ptr<const OutputFolder> folder = m_settings.folder;
    if (!folder) {
        QString why;
        std::shared_ptr<OutputFolder> opened = OutputFolder::Open(m_settings.downloadDir, &why);
        if (!opened) {
            NoteFault(outcome, JobStep::Save, why);
            return play;
        }
        opened->RemoveStaleParts();
        folder = std::move(opened);
    }

    // The name: the host's, or the host's with the id when another item has it.
    const std::shared_ptr<NameClaims> claims = place.claims ? place.claims : std::make_shared<NameClaims>();
    QString problem;
    // A template's "{id}" may have been cut off a long name: only a name with the id in it holds it.
    const bool holdsId = (place.holdsId && place.name.contains(VideoName)) || place.name == VideoName;
    const std::optional<NameChoice> choice =
        claims->Choose(folder->Fd(), place.name, m_fields, holdsId, &problem);
    if (!choice) {
        NoteFault(outcome, JobStep::Save, problem);
        return play;
    }
    // A job that ends without its file leaves the name to the other items of the run.
    const auto release = qScopeGuard([&] {
        if (!m_saved)
            claims->Release(choice->name, VideoName);
    });
    const QString fileName = choice->name + u".mp4"_qs;

    QString ended = play;
    m_kept = VideoFile::Kept(*folder, fileName, m_settings.replaceExisting);
    if (!m_kept) {
        FData = std::make_unique<VideoFile>(folder, fileName, m_settings.fileWriter);
        if (!FData->IsOpen()) {
            NoteFault(outcome, JobStep::Save, FData->Error());
            return ended;
        }
        QString failure;
        const bool fetched = Fetch(fetcher, play, fallback, &failure);
        ended = fetcher.LastAddress(); // where the redirects ended, a port of its own included
        if (!fetched) {
            // A disk that fills up or refuses is the save's failure, not the file host's.
            NoteFault(outcome, FData->Error().isEmpty() ? JobStep::Download : JobStep::Save, failure);
            return ended;
        }
        // A job that was told to stop saves nothing, even when its last bytes came in time.
        if (Stopped())
            return ended;
        // Marked before the bytes are synced and the file gets its name, so it never stands there
        // unmarked; where the file system keeps no marks it stays unmarked, which the name rules allow.
        if (!m_fields.nullId)
            WriteItemMark(FData->Descriptor(), VideoName);
        // The slow part of a durable save happens here, not while the host's thread waits on it.
        if (!FData->Sync()) {
            NoteFault(outcome, JobStep::Save, FData->Error());
            return ended;
        }
    }
    if (Stopped())
        return ended;

    m_stage = JobStep::Save;
    SaveResult saved;
    if (!m_link->RunBlocking([this, &saved](JobHost& host) { saved = SaveAndPrompt(host); }))
        return ended;
    outcome.file = saved.path;
    outcome.bytes = saved.bytes;
    outcome.existed = saved.status == SaveResult::Status::Kept;
    if (saved.FileThere())
        m_saved = true;
    else
        NoteFault(outcome, JobStep::Save, saved.error);
    return ended;
}

bool TCaiThread::Fetch(TMyQQ& fetcher, const QString& play, const QString& fallback, QString* error) {
    VideoTarget target(*FData, m_settings.maxVideoBytes, VideoName);
    // An earlier run's part of this item goes on where it stopped, when its bytes hold up.
    ResumePoint from;
    if (FData->Found()) {
        QString why;
        if (const std::optional<ResumePoint> point = target.Continue(&why))
            from = *point;
        else if (LogEnabled())
            m_link->Post([line = u"【续传】"_qs + why](JobHost& host) { host.AppendLog(line); });
    }
    ProgressForwarder progress([link = m_link](qint64 received, qint64 total) {
        link->Post([received, total](JobHost& host) { host.DownloadProgress(received, total); });
    });
    fetcher.SetProgressObserver(
        [&progress](qint64 received, qint64 total) { progress.Observe(received, total); });
    bool fetched = fetcher.SSLGetF(play, target, from);
    // Some videos have no 1080p rendition; the ratio the answer named is then the one there is.
    if (!fetched && fetcher.LastStatus() == 404 && fallback != play && !Stopped()) {
        if (LogEnabled())
            m_link->Post([line = u"【无1080p】"_qs + fallback](JobHost& host) { host.AppendLog(line); });
        fetched = fetcher.SSLGetF(fallback, target);
    }
    fetcher.SetProgressObserver({});
    progress.Flush();
    if (!fetched) {
        // A part the file host's answer was turned down for is no start for a later run either, nor one
        // the disk refused (it is room that is short); one cut off by the network or a cancel is.
        if (target.Refused() || !FData->Error().isEmpty())
            FData->Discard();
        return Fail(error, fetcher.LastError().isEmpty() ? u"the download failed"_qs : fetcher.LastError());
    }
    if (!target.Verify(error)) {
        FData->Discard();
        return false;
    }
    return true;
}

QString TCaiThread::FileNameOf(JobHost& host) const {
    const QString name = host.FileNameFor(m_fields);
    // Whatever the host makes of the answer's fields, the file stays a visible one in its folder, and
    // every name made from it fits one file name.
    const bool plain = !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') &&
                       !name.contains(u'\\') && !name.contains(QChar(0)) &&
                       name.toUtf8().size() <= NameMaxBytes;
    return plain ? name : VideoName;
}

SaveResult TCaiThread::SaveAndPrompt(JobHost& host) {
    // Without FData nothing was downloaded: the folder holds the video already and the host keeps it.
    const SaveResult saved =
        FData ? FData->Commit(m_settings.replaceExisting) : m_kept.value_or(SaveResult{});
    if (!saved.FileThere())
        return saved;
    // The prompt may run a nested event loop in which the front end closes; then nothing is opened.
    if (host.AskOpen(VideoName) && !m_link->IsDetached())
        host.OpenFile(saved.path);
    return saved;
}

bool TCaiThread::LogEnabled() {
    return m_link->Call([](JobHost& host) { return host.LogEnabled(); }, false);
}

bool TCaiThread::Stopped() const {
    return m_link->IsCancelled();
}

void TCaiThread::NoteFault(JobOutcome& outcome, JobStep step, const QString& reason) {
    // The earliest fault explains the end best: an unreachable share link leaves no item id, and an
    // empty id makes the item-info answer fail.
    if (outcome.failedAt != JobStep::None)
        return;
    outcome.failedAt = step;
    outcome.reason = reason;
}

} // namespace mirelo
