#include "job/TCaiThread.h"

#include "api/ItemInfoApi.h"
#include "job/HostLink.h"
#include "job/ItemId.h"
#include "job/ProgressForwarder.h"
#include "job/VideoFile.h"
#include "job/VideoTarget.h"
#include "net/CurlGlobal.h"
#include "net/TMyQQ.h"
#include "text/ShareText.h"
#include "text/StringRules.h"

#include "json/JsonDocument.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <exception>
#include <memory>
#include <optional>

namespace mirelo {

namespace {

// What the service sends when it refuses a request that carries none of its signature parameters.
constexpr qint64 UnsignedRequestStatus = 11110;
// How much of the answer's own message a reason quotes.
constexpr qsizetype StatusMessageLength = 200;

// "status_code N", with what the code means where we know it and the answer's status_msg where it
// gave one.
QString StatusReason(const JsonDocument& document, qint64 status) {
    QString reason = u"status_code %1"_qs.arg(status);
    if (status == UnsignedRequestStatus)
        reason += u": the service refused the request because it carries no signature"_qs;
    const std::optional<JsonValue> message = document.Find(u"status_msg"_qs);
    if (message && message->Kind() == JsonKind::String && !message->ToText().isEmpty())
        reason += u" (\""_qs + message->ToText().left(StatusMessageLength) + u"\")"_qs;
    return reason;
}

// The text at `path` when it is a string (or a value of kind `alsoTaken`); the empty text otherwise. The
// text read spells null as "null" and an object as its JSON, which would name an address or a file "null".
QString NameAt(const JsonDocument& document, const QString& path, JsonKind alsoTaken) {
    const std::optional<JsonValue> value = document.Find(path);
    if (!value || (value->Kind() != JsonKind::String && value->Kind() != alsoTaken))
        return {};
    return value->ToText();
}

// Why an answer with status 0 names no item. The service moves an item that was deleted or made private
// from item_list to filter_list.
QString NoItemReason(const JsonDocument& document) {
    if (document.Find(u"filter_list[0]"_qs))
        return u"the item was removed or is private: the answer lists it under filter_list, not item_list"_qs;
    const std::optional<JsonValue> list = document.Find(u"item_list"_qs);
    if (!list || list->Kind() != JsonKind::Array)
        return u"the answer holds no item_list"_qs;
    return u"the answer's item_list is empty"_qs;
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
    // 1. The job frees itself; deleteLater runs on the thread that created it, after run() returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);

    JobOutcome outcome;
    outcome.link = m_shareLink;
    std::unique_ptr<TMyQQ> fetcher;
    try {
        FetcherOptions options;
        options.caFile = m_settings.caFile;
        options.cancel = m_link->CancelFlag();
        options.limits = m_settings.fetcherLimits;
        fetcher = std::make_unique<TMyQQ>(nullptr, std::move(options)); // 2
        if (FID == ParseAndDownload)
            RunPipeline(*fetcher, outcome); // 4–17
        else
            outcome.reason = u"job kind %1 does nothing"_qs.arg(FID);
    } catch (...) {
        // The fetcher never throws and the parse stage guards itself: this is memory running out.
        NoteFault(outcome, m_stage, u"unexpected error"_qs);
    }
    FData.reset(); // a temp file that was not put in place goes now, not when the job object does
    try {
        Finish(outcome); // 18, in every outcome
    } catch (...) {
        // Without memory to queue the reset there is nothing left to tell the host with.
    }
    fetcher.reset(); // 19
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
    // People paste the whole share text the phone app copies; its first http(s) address is the link.
    // A text without one is asked for as it stands, and how that ends is the fetcher's answer.
    const QString address = FirstAddress(m_shareLink);
    fetcher.SSLGetS(address.isEmpty() ? m_shareLink : address); // 4: only where its redirects end matters
    if (!fetcher.LastError().isEmpty())
        NoteFault(outcome, JobStep::ShareLink, fetcher.LastError());
    if (Stopped())
        return;

    QString path = fetcher.Http.Request.URL; // 5
    m_stage = JobStep::ItemId;
    const QString itemId = MyCopyStr(path, u"/video/"_qs, u"/"_qs); // 6
    if (itemId.isEmpty())
        NoteFault(outcome, JobStep::ItemId, u"no item id in %1"_qs.arg(fetcher.Http.Request.URL));

    // An empty id is asked for all the same; the answer decides how the job ends.
    m_stage = JobStep::ItemInfo;
    const QString answer = fetcher.SSLGetS(ItemInfoAddress(m_settings.endpoint, itemId)); // 7
    if (answer.isEmpty()) {                                                               // 8
        const QString why = fetcher.LastError();
        NoteFault(outcome, JobStep::ItemInfo, why.isEmpty() ? u"the item-info answer was empty"_qs : why);
        return;
    }
    if (Stopped())
        return;

    // 9–17 are one guarded stage: whatever fails in it is logged, and the job goes on to its reset.
    try {
        RunParseStage(fetcher, answer, outcome);
    } catch (const JsonReadError&) {
        m_link->Post([](JobHost& host) { host.AppendLog(u"解析发生错误"_qs); });
        NoteFault(outcome, JobStep::ItemInfo, u"the item-info answer is no JSON document"_qs);
    } catch (const std::exception& error) {
        m_link->Post([](JobHost& host) { host.AppendLog(u"解析发生错误"_qs); });
        NoteFault(outcome, m_stage, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        m_link->Post([](JobHost& host) { host.AppendLog(u"解析发生错误"_qs); });
        NoteFault(outcome, m_stage, u"unexpected error"_qs);
    }
}

void TCaiThread::RunParseStage(TMyQQ& fetcher, const QString& answer, JobOutcome& outcome) {
    const JsonDocument document = JsonDocument::Parse(answer);
    const qint64 status = document.ReadInt(u"status_code"_qs); // 9: throws when there is no document
    if (status != 0) {
        outcome.statusCode = status;
        NoteFault(outcome, JobStep::StatusCode, StatusReason(document, status));
        return;
    }

    // A job succeeds only with a video: an answer that names none ends the job here, before any request
    // goes to an empty address and before anything could be saved under an empty name.
    if (!document.Find(u"item_list[0]"_qs)) {
        NoteFault(outcome, JobStep::NoItem, NoItemReason(document));
        return;
    }
    QString play = NameAt(document, u"item_list[0].video.play_addr.url_list[0]"_qs, JsonKind::String); // 10
    VideoName = NameAt(document, u"item_list[0].aweme_id"_qs, JsonKind::Integer);
    outcome.id = VideoName;
    if (play.isEmpty()) {
        NoteFault(outcome, JobStep::NoPlayAddress, u"the answer held no play address"_qs);
        return;
    }
    // The id becomes the file's name: refused now, not after a download it could never be saved from.
    if (const QString problem = ItemIdProblem(VideoName); !problem.isEmpty()) {
        NoteFault(outcome, JobStep::VideoName, problem);
        return;
    }
    m_fields.id = VideoName;
    m_fields.desc = NameAt(document, u"item_list[0].desc"_qs, JsonKind::String);
    m_fields.author = NameAt(document, u"item_list[0].author.nickname"_qs, JsonKind::String);
    m_fields.created = document.ReadInt(u"item_list[0].create_time"_qs);

    const QString clean = ReplaceStr(play, u"/playwm/"_qs, u"/play/"_qs); // 11: without the watermark
    play = ReplaceStr(clean, u"=720p"_qs, u"=1080p"_qs);                  //     at the higher resolution
    if (LogEnabled())                                                     // 12
        m_link->Post([line = u"【VideoUrl】"_qs + play](JobHost& host) { host.AppendLog(line); });

    fetcher.Http.Request.UserAgent = QString::fromLatin1(MobileUserAgent); // 13: for the rest of the job
    if (Stopped())
        return;

    m_stage = JobStep::Download;
    // 14–16: one redirect chain from the clean play address, whose final body is the video.
    const QString ended = Download(fetcher, play, clean, outcome);

    if (LogEnabled()) // 17: whether or not the download succeeded
        m_link->Post([line = u"【无水印】"_qs + ended](JobHost& host) { host.AppendLog(line); });
}

QString TCaiThread::Download(TMyQQ& fetcher, const QString& play, const QString& fallback,
                             JobOutcome& outcome) {
    struct Place {
        QString path;
        bool replace = true;
        bool archived = false;
        bool known = false;
    };
    const Place place = m_link->Call(
        [this](JobHost& host) {
            if (host.AlreadyArchived(VideoName))
                return Place{{}, true, true, true};
            return Place{host.DownloadDir() + FileNameOf(host) + u".mp4"_qs, host.ReplaceExisting(), false,
                         true};
        },
        Place{});
    if (!place.known)
        return play; // the front end is gone
    if (place.archived) {
        outcome.archived = true;
        m_saved = true;
        return play;
    }
    m_videoPath = place.path;
    m_replace = place.replace;

    QString ended = play;
    // A front end that keeps existing files (the command line without --overwrite) has no use for a
    // second copy of a video its folder already holds, so a rerun of a list costs no downloads.
    if (m_replace || VideoFile::At(m_videoPath) != VideoFile::Existing::RegularFile) {
        FData = std::make_unique<VideoFile>(m_videoPath, m_settings.fileWriter);
        if (!FData->isOpen()) {
            NoteFault(outcome, JobStep::Save, FData->error());
            return ended;
        }
        const QString failure = Fetch(fetcher, play, fallback);
        // The redirects have ended here; a port other than the scheme's default is part of Request.Host.
        ended =
            fetcher.Http.current.scheme + u"://"_qs + fetcher.Http.Request.Host + fetcher.Http.Request.URL;
        if (!failure.isEmpty()) {
            // A disk that fills up or refuses is the save's failure, not the file host's.
            NoteFault(outcome, FData->error().isEmpty() ? JobStep::Download : JobStep::Save, failure);
            return ended;
        }
        // A job that was told to stop saves nothing, even when its last bytes came in time.
        if (Stopped())
            return ended;
        // The slow part of a durable save happens here, not while the host's thread waits on it.
        if (!FData->Sync()) {
            NoteFault(outcome, JobStep::Save, FData->error());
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
    if (saved.fileThere())
        m_saved = true;
    else
        NoteFault(outcome, JobStep::Save, saved.error);
    return ended;
}

QString TCaiThread::Fetch(TMyQQ& fetcher, const QString& play, const QString& fallback) {
    VideoTarget target(*FData, m_settings.maxVideoBytes);
    ProgressForwarder progress([link = m_link](qint64 received, qint64 total) {
        link->Post([received, total](JobHost& host) { host.DownloadProgress(received, total); });
    });
    fetcher.SetProgressObserver(
        [&progress](qint64 received, qint64 total) { progress.Observe(received, total); });
    bool fetched = fetcher.SSLGetF(play, target);
    // Some videos have no 1080p rendition; the ratio the answer named is then the one there is.
    if (!fetched && fetcher.LastStatus() == 404 && fallback != play && !Stopped()) {
        if (LogEnabled())
            m_link->Post([line = u"【无1080p】"_qs + fallback](JobHost& host) { host.AppendLog(line); });
        fetched = fetcher.SSLGetF(fallback, target);
    }
    fetcher.SetProgressObserver({});
    progress.Flush();
    if (!fetched)
        return fetcher.LastError().isEmpty() ? u"the download failed"_qs : fetcher.LastError();
    return target.Verify();
}

QString TCaiThread::FileNameOf(JobHost& host) const {
    const QString name = host.FileNameFor(m_fields);
    // Whatever the host makes of the answer's fields, the file stays a visible one in its folder.
    const bool plain = !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') &&
                       !name.contains(u'\\') && !name.contains(QChar(0));
    return plain ? name : VideoName;
}

SaveResult TCaiThread::SaveAndPrompt(JobHost& host) {
    SaveResult saved;
    if (FData) {
        saved = FData->Commit(m_replace);
    } else {
        // Nothing was downloaded: the folder holds the video already and the host keeps it.
        saved.status = SaveResult::Status::Kept;
        saved.path = m_videoPath;
        saved.bytes = QFileInfo(m_videoPath).size();
    }
    if (!saved.fileThere())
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
