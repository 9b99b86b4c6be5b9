#include "job/TCaiThread.h"

#include "api/ItemInfo.h"
#include "job/DownloadList.h"
#include "job/EntryDownload.h"
#include "job/HostLink.h"
#include "job/IdLanes.h"
#include "job/ItemIdOfAddress.h"
#include "job/ItemSources.h"
#include "job/RetryDelay.h"
#include "net/AddressRules.h"
#include "net/CurlGlobal.h"
#include "net/TMyQQ.h"
#include "save/ItemId.h"
#include "save/ItemMark.h"
#include "save/NameClaims.h"
#include "save/OutputFolder.h"
#include "save/PartFile.h"
#include "text/ErrorOut.h"
#include "text/ShareText.h"
#include "text/StringRules.h"

#include <QScopeGuard>
#include <cstring>
#include <exception>
#include <memory>

namespace mirelo {

namespace {

constexpr bool SameText(QStringView text, const char* latin1) {
    qsizetype i = 0;
    for (; latin1[i] != '\0'; ++i) {
        if (i >= text.size() || text[i].unicode() != static_cast<unsigned char>(latin1[i]))
            return false;
    }
    return i == text.size();
}

// The feed is asked as the phone the downloads come from.
static_assert(SameText(AndroidUserAgent, TCaiThread::MobileUserAgent));

// Whether the first address a job fetches is on one of `hosts`; why not when it is not.
bool OnFirstHosts(const QString& link, const QStringList& hosts, QString* error) {
    const std::optional<Address> address = ResolveAddress(Address{}, link);
    if (!address)
        return Fail(error,
                    u"only the service's share hosts are fetched first, and the link names no host"_qs);
    if (!HostIsOneOf(address->host, hosts))
        return Fail(error, u"only the service's share hosts are fetched first, not %1"_qs.arg(address->host));
    return true;
}

} // namespace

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
        options.retry = RetryPolicyOf();
        options.guard.publicAddressesOnly = m_settings.publicAddressesOnly;
        options.guard.classify = m_settings.addressClassifier;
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
    Settle(outcome);
    try {
        // A job of the same item waiting for this one goes on once this one's files are where they end.
        if (!m_laneId.isEmpty())
            m_settings.lanes->Leave(m_laneId, outcome);
    } catch (...) {
        // Only a lock that cannot be taken throws; the waiting job still goes when it is stopped.
    }
    try {
        Finish(outcome); // the host's reset comes in every outcome
    } catch (...) {
        // Without memory to queue the reset there is nothing left to tell the host with.
    }
    fetcher.reset();
    ReleaseThreadState();
}

RetryPolicy TCaiThread::RetryPolicyOf() {
    RetryPolicy policy;
    policy.retries = std::max(m_settings.retries, 0);
    const RetryRule rule{m_settings.retryBackoff, m_settings.maxRetryAfter};
    // Without a wait of any kind every retry goes at once, as the window's always has.
    if (rule.backoff.count() <= 0 && rule.maxRetryAfter.count() <= 0)
        return policy;
    policy.beforeRetry = [this, rule](int retry, const AnswerHead& answer, QString* why) {
        const std::optional<std::chrono::milliseconds> delay =
            RetryDelay(retry, answer, rule, QDateTime::currentDateTimeUtc(), why);
        if (!delay)
            return false;
        const QString reason = answer.status == 0 ? u"no answer"_qs : u"status %1"_qs.arg(answer.status);
        return WaitTurns(
            *delay, [this] { return Stopped(); },
            [this, reason](qint64 secondsLeft) {
                m_link->Post([secondsLeft, reason](JobHost& host) { host.Retrying(secondsLeft, reason); });
            });
    };
    return policy;
}

void TCaiThread::Settle(JobOutcome& outcome) const {
    if (m_saved) {
        outcome.failedAt = JobStep::None;
        outcome.reason.clear();
    } else if (m_link->IsCancelled()) {
        outcome.failedAt = JobStep::Cancelled;
        outcome.reason = u"cancelled"_qs;
    }
}

void TCaiThread::Finish(const JobOutcome& outcome) {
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
    const QString first = address.isEmpty() ? m_shareLink : address;
    if (QString why; !m_settings.firstHosts.isEmpty() && !OnFirstHosts(first, m_settings.firstHosts, &why)) {
        NoteFault(outcome, JobStep::ShareLink, why);
        return; // nothing is asked for: not the link, not the item sources
    }
    fetcher.SSLGetS(first);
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
    // One id, one lane: a job of this item that runs already is waited for, before anything more is asked.
    if (!itemId.isEmpty() && m_settings.lanes) {
        const IdLanes::Turn turn = m_settings.lanes->Enter(itemId, [this] { return Stopped(); });
        if (turn.outcome) {
            TakeOutcome(outcome, *turn.outcome);
            return;
        }
        if (!turn.leads)
            return; // stopped while it waited
        m_laneId = itemId;
    }

    // Asking for the item: an empty id is asked for all the same; the answers decide how the job ends.
    m_stage = JobStep::ItemInfo;
    const QList<ItemSource> sources =
        m_settings.sources.isEmpty() ? BuiltInItemSources(m_settings.endpoint) : m_settings.sources;
    SourceAsking asking;
    asking.standing = m_settings.standing;
    asking.stopped = [this] { return Stopped(); };
    asking.note = [this](const QString& line) {
        m_link->Post([line](JobHost& host) { host.SourceNote(line); });
    };
    asking.maxWait = m_settings.maxRetryAfter;
    asking.maxWaits = m_settings.retries;
    asking.waiting = [this](qint64 secondsLeft, const QString& source, const QString& why) {
        m_link->Post([secondsLeft, source, why](JobHost& host) { host.Waiting(secondsLeft, source, why); });
    };
    const SourcesAnswer asked = AskItemSources(fetcher, sources, itemId, asking);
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
    outcome.referer = referer;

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

void TCaiThread::TakeOutcome(JobOutcome& outcome, const JobOutcome& first) {
    const QString link = outcome.link;
    outcome = first;
    outcome.link = link;
    outcome.followed = true;
    outcome.warnings.clear(); // told with the first job's end
    VideoName = first.id;
    m_saved = first.failedAt == JobStep::None;
}

void TCaiThread::RunParseStage(TMyQQ& fetcher, const ItemInfo& info, const QString& referer,
                               JobOutcome& outcome) {
    // A job succeeds only with what the item is: an answer that names none has ended the job before, and
    // one whose item holds no usable play address (nor images) or name ends it here, before any request
    // goes to an empty address and before anything could be saved under an empty name.
    VideoName = info.item.id;
    outcome.id = VideoName;
    outcome.nullId = info.item.nullId;
    const bool post = info.IsImagePost();
    outcome.kind = post ? ItemKind::Images : ItemKind::Video;
    outcome.fields = info.item;
    outcome.width = info.item.width;
    outcome.height = info.item.height;
    if (!post && info.play.isEmpty()) {
        NoteFault(outcome, JobStep::NoPlayAddress, u"the answer held no play address"_qs);
        return;
    }
    // A post is whole only with all of its images; one longer than any the service makes is refused
    // before a part of it could pass for all of it.
    if (info.imagesLeftOut > 0) {
        NoteFault(outcome, JobStep::Download,
                  u"the post lists %1 images, more than the %2 this program fetches of one post"_qs
                      .arg(info.images.size() + info.imagesLeftOut)
                      .arg(PostImagesTaken));
        return;
    }
    // The id becomes the file's name: refused now, not after a download it could never be saved from.
    if (QString problem; !ItemIdFits(VideoName, &problem)) {
        NoteFault(outcome, JobStep::VideoName, problem);
        return;
    }
    m_fields = info.item;

    // The clean play address, without the watermark, at the higher resolution. A post's play address is
    // a slideshow made of its images, which is not what was posted: its images are fetched instead.
    const QString clean = ReplaceStr(info.play, u"/playwm/"_qs, u"/play/"_qs);
    const QString play = ReplaceStr(clean, u"=720p"_qs, u"=1080p"_qs);
    if (!post && LogEnabled())
        m_link->Post([line = u"【VideoUrl】"_qs + play](JobHost& host) { host.AppendLog(line); });

    // The mobile user agent stays for the rest of the job, the downloads included, whichever source's
    // agent asked for the item.
    fetcher.Http.Request.UserAgent = QString::fromLatin1(MobileUserAgent);
    fetcher.Http.Request.Referer = referer;
    if (Stopped())
        return;

    m_stage = JobStep::Download;
    // One redirect chain from the clean play address, whose final body is the video.
    const QString ended = Download(fetcher, info, PlayAddresses{play, clean}, outcome);

    // The address the download ended at is logged whether or not the download succeeded.
    if (!post && LogEnabled())
        m_link->Post([line = u"【无水印】"_qs + ended](JobHost& host) { host.AppendLog(line); });
}

QString TCaiThread::Download(TMyQQ& fetcher, const ItemInfo& info, const PlayAddresses& addresses,
                             JobOutcome& outcome) {
    struct Place {
        QString name;
        bool archived = false;
        bool known = false;
        bool holdsId = true;
        bool separatesNullItems = false;
        std::shared_ptr<NameClaims> claims;
    };
    const Place place = m_link->Call(
        [this](JobHost& host) {
            // The text of a null id names no item, so no archive can hold it.
            if (!m_fields.nullId && host.AlreadyArchived(VideoName))
                return Place{{}, true, true, true, false, {}};
            return Place{FileNameOf(host),          false,        true, host.NamesHoldId(),
                         host.SeparatesNullItems(), host.Claims()};
        },
        Place{});
    QString ended = addresses.play;
    if (!place.known)
        return ended; // the front end is gone
    if (place.archived) {
        outcome.archived = true;
        m_saved = true;
        return ended;
    }

    // The host's name may put the files in folders below the download folder: "a/b/NAME".
    QStringList folders = place.name.split(u'/');
    const QString fileName = folders.takeLast();
    const bool post = info.IsImagePost();
    const ListWants wants{m_settings.format, m_settings.writeInfoJson, m_settings.cover, m_settings.music};

    if (m_settings.simulate) {
        const DownloadList list = ListDownloads(info, fileName, addresses, wants);
        outcome.warnings += list.skipped;
        for (const DownloadEntry& entry : list.entries) {
            if (!entry.addresses.isEmpty())
                outcome.addresses.append(entry.addresses.front());
            if (entry.role == EntryRole::Video)
                NoteRendition(outcome, entry, 0);
        }
        outcome.resolved = true;
        m_saved = true;
        return ended;
    }

    std::shared_ptr<const OutputFolder> folder = m_settings.folder;
    if (!folder) {
        QString why;
        std::shared_ptr<OutputFolder> opened = OutputFolder::Open(m_settings.downloadDir, &why);
        if (!opened) {
            NoteFault(outcome, JobStep::Save, why);
            return ended;
        }
        opened->RemoveStaleParts();
        folder = std::move(opened);
    }
    // Each folder is made and entered through the one above it, never through a path: a link planted
    // in place of one is not followed.
    for (const QString& name : folders) {
        QString why;
        folder = folder->Subfolder(name, &why);
        if (!folder) {
            NoteFault(outcome, JobStep::Save, why);
            return ended;
        }
    }

    // The name: the host's, or the host's with the id when any file the item will write (with any ending
    // its bytes may give it), or any part it will open, is another item's. Claimed before anything is
    // written, so all of the item's files keep one name.
    const std::shared_ptr<NameClaims> claims = place.claims ? place.claims : std::make_shared<NameClaims>();
    QString problem;
    // A template's "{id}" may have been cut off a long name: only a name with the id in it holds it.
    const bool holdsId = (place.holdsId && fileName.contains(VideoName)) || fileName == VideoName;
    FileOwner owner;
    owner.itemId = VideoName;
    owner.nullId = m_fields.nullId;
    owner.unmarkedIsOurs = holdsId && !(m_fields.nullId && place.separatesNullItems);
    const std::optional<NameChoice> choice = claims->Choose(
        folder->Fd(), fileName, owner, ClaimEndingsOf(info, wants), &problem, folder->Relative());
    if (!choice) {
        NoteFault(outcome, JobStep::Save, problem);
        return ended;
    }
    // A job that ends without its files leaves the names to the other items of the run.
    const auto release = qScopeGuard([&] {
        if (!m_saved)
            claims->Release(*choice);
    });

    const DownloadList list = ListDownloads(info, choice->name, addresses, wants);
    outcome.warnings += list.skipped;
    EntryContext context;
    context.fetcher = &fetcher;
    context.folder = folder;
    context.itemId = VideoName;
    context.markItem = !m_fields.nullId;
    context.owner = choice->owner;
    context.maxVideoBytes = m_settings.maxVideoBytes;
    context.maxImageBytes = m_settings.maxImageBytes;
    context.maxMusicBytes = m_settings.maxMusicBytes;
    context.replaceExisting = m_settings.replaceExisting;
    context.writer = m_settings.fileWriter;
    context.stopped = [this] { return Stopped(); };
    context.log = [this](const QString& line) {
        if (LogEnabled())
            m_link->Post([line](JobHost& host) { host.AppendLog(line); });
    };
    context.resumed = [link = m_link](qint64 offset, qint64 total) {
        link->Post([offset, total](JobHost& host) { host.DownloadResumed(offset, total); });
    };
    context.progress = [link = m_link](qint64 received, qint64 total) {
        link->Post([received, total](JobHost& host) { host.DownloadProgress(received, total); });
    };

    QList<SavedFile> files;
    for (const DownloadEntry& entry : list.entries) {
        if (Stopped())
            return ended;
        EntryFetched fetched = FetchEntry(entry, context);
        if (entry.role == EntryRole::Video && !fetched.ended.isEmpty())
            ended = fetched.ended;
        if (entry.role == EntryRole::Video && fetched.addressAt >= 0)
            NoteRendition(outcome, entry, fetched.addressAt);
        if (Stopped())
            return ended;
        SaveResult saved;
        // Asked now: the video's file moves to FData below.
        const bool ready = fetched.Ready();
        if (!ready) {
            saved.error = fetched.error;
        } else if (entry.role == EntryRole::Video) {
            // The video is put in place, and the prompt asked, on the host's thread.
            FData = std::move(fetched.file);
            m_kept = fetched.kept;
            m_stage = JobStep::Save;
            if (!m_link->RunBlocking([this, &saved](JobHost& host) { saved = SaveAndPrompt(host); }))
                return ended;
            FData.reset();
            m_stage = JobStep::Download;
        } else {
            saved = SaveEntry(fetched, entry, m_settings.replaceExisting);
        }
        if (!saved.FileThere()) {
            // A cover or music that does not come leaves the item whole; anything else of it does not.
            if (entry.optional) {
                outcome.warnings.append(saved.error);
                continue;
            }
            NoteFault(outcome, ready ? JobStep::Save : fetched.failedAt, saved.error);
            return ended;
        }
        files.append(
            SavedFile{saved.path, saved.bytes, entry.media, saved.status == SaveResult::Status::Kept});
    }
    if (files.isEmpty()) {
        NoteFault(outcome, JobStep::Download, u"the item holds nothing to save"_qs);
        return ended;
    }

    // A post's prompt comes once, when every image is there; it opens the first of them.
    if (post) {
        m_stage = JobStep::Save;
        const QString first = files.front().path;
        m_link->RunBlocking([this, &first](JobHost& host) {
            if (host.AskOpenPost(VideoName) && !m_link->IsDetached())
                host.OpenFile(first);
        });
    }
    outcome.files = files;
    outcome.file = files.front().path;
    outcome.bytes = 0;
    bool allKept = true;
    for (const SavedFile& file : files) {
        outcome.bytes += file.bytes;
        allKept = allKept && (file.existed || !file.media);
    }
    outcome.existed = allKept;
    m_saved = true;
    return ended;
}

QString TCaiThread::FileNameOf(JobHost& host) const {
    const QString name = host.FileNameFor(m_fields);
    // Whatever the host makes of the answer's fields, the file stays a visible one in its folder, and
    // every name made from it fits one file name. A "/" leads into folders below the download folder,
    // each a plain, visible name too: never "..", never an empty one, never from the root.
    bool plain = !name.isEmpty();
    for (const QStringView part : QStringView(name).split(u'/')) {
        plain = plain && !part.isEmpty() && !part.startsWith(u'.') && !part.contains(u'\\') &&
                !part.contains(QChar(0)) && part.toUtf8().size() <= NameMaxBytes;
    }
    return plain ? name : VideoName;
}

void TCaiThread::NoteRendition(JobOutcome& outcome, const DownloadEntry& entry, qsizetype addressAt) const {
    if (addressAt < entry.renditions.size()) {
        const Rendition& taken = entry.renditions[addressAt];
        outcome.rendition = taken.gearName;
        if (taken.width > 0 && taken.height > 0) {
            outcome.width = taken.width;
            outcome.height = taken.height;
        }
        return;
    }
    outcome.rendition = u"play"_qs;
    outcome.width = m_fields.width;
    outcome.height = m_fields.height;
}

SaveResult TCaiThread::SaveAndPrompt(JobHost& host) {
    // Without FData nothing was downloaded: the folder holds the video already and the host keeps it.
    const SaveResult saved =
        FData ? FData->Commit(m_settings.replaceExisting, MediaFamily::Video) : m_kept.value_or(SaveResult{});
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
