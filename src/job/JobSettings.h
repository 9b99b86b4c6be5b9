#pragma once

#include "api/ItemInfoApi.h"
#include "api/ItemSource.h"
#include "api/Renditions.h"
#include "api/SourceStanding.h"
#include "net/CookieStore.h"
#include "net/TMyQQ.h"
#include "save/PartFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace mirelo {

class IdLanes;
class OutputFolder;

// What a front end may change about where a job goes; the window uses the defaults, apart from the host's
// folder and replace choice, which every job takes from its host.
struct JobSettings {
    QString endpoint = ItemInfoEndpoint.toString(); // item-info address prefix; the item id is appended
    // The sources asked in order; empty: BuiltInItemSources(endpoint).
    QList<ItemSource> sources;
    // The Referer every download sends; none given: the one the answering source asks for. Empty: none.
    std::optional<QString> referer;
    QList<Cookie> cookies; // put into each job's cookie store before its first request
    QString caFile;        // extra trusted roots (PEM) for the fetcher
    // A video larger than this is refused: announced, before a byte is written; sent, when it grows past.
    qint64 maxVideoBytes = DefaultMaxVideoBytes;
    // The same for an image or a cover, and for the music; a live photo's clip is a video.
    qint64 maxImageBytes = DefaultMaxImageBytes;
    qint64 maxMusicBytes = DefaultMaxMusicBytes;
    PartFile::WriteFunction fileWriter; // how the video reaches the disk; empty: write(2)
    FetcherLimits fetcherLimits;        // the fetcher's bounds; tests shorten them
    ProxyConfig proxy;                  // none: straight to every host
    // For a front end that others reach: every request of the job (the share link, the item sources,
    // each redirect step, every download) connects only to public addresses, never to this machine or
    // the networks it sits in (AddressGuard). Off for the window and the command line.
    bool publicAddressesOnly = false;
    // How the guard judges an address; empty: ClassifyAddress. Tests call some loopback ports public.
    AddressClassifier addressClassifier;
    // The hosts the share link may be on (ShareHosts(), for one), compared as HostIsOneOf does; a link
    // elsewhere fails the job at JobStep::ShareLink before anything is sent. Only the first address is
    // held to it: where its redirects lead is the guard's to judge. Empty: any host.
    QStringList firstHosts;
    // The host's choices, which JobSupervisor::StartJob copies from the host into each job's settings.
    QString downloadDir; // ends with a separator
    // The download folder, opened once by a front end that runs many jobs; without it each job opens
    // downloadDir for itself.
    std::shared_ptr<const OutputFolder> folder;
    bool replaceExisting = true;    // false: a file already at the name is kept and nothing is downloaded
    std::shared_ptr<IdLanes> lanes; // the host's: one job at a time for each item id
    // The standing of the item sources, one for all the jobs of a front end (the window's session, a
    // command-line run): a source that refuses everyone is asked last by the jobs after it. None: each job
    // asks in the given order and remembers nothing.
    std::shared_ptr<SourceStanding> standing;
    // A Retry-After up to this long is waited out: a rate limit's at the item sources, and a 429's or a
    // 503's before a download's retry; a longer one ends the asking or the retries, and the reason says so.
    // 0: never read (the window, which fails the job at a rate limit as it fails at anything else, and
    // retries a download at once).
    std::chrono::seconds maxRetryAfter{0};
    // How often a download is tried again after an attempt that failed for a reason the next may not meet
    // (no answer, a cut body, 5xx, 429; never a final 4xx), and how often a rate limit's Retry-After is
    // waited out at the item sources. The window's one retry, at once, is the default.
    int retries = 1;
    // The wait before a download's first retry, doubled for each one after it; 0: at once.
    std::chrono::milliseconds retryBackoff{0};
    // Which rendition of a video is downloaded; the window always takes the answer's play address.
    RenditionChoice format = RenditionChoice::Play;
    // What is saved beside an item's media, none by default: the item as JSON (NAME.info.json), its
    // cover (NAME.cover.EXT) and its music (NAME.music.EXT).
    bool writeInfoJson = false;
    bool cover = false;
    bool music = false;
    // Resolve only: the job reads the answer and lists what it would fetch (JobOutcome::addresses), and
    // ends there, a success, without a request to a file host, a folder made or a byte written.
    bool simulate = false;

    static constexpr qint64 DefaultMaxVideoBytes = qint64{4} * 1024 * 1024 * 1024;
    // A phone photo is a few megabytes and a song's file a few tens; these leave room many times over.
    static constexpr qint64 DefaultMaxImageBytes = qint64{64} * 1024 * 1024;
    static constexpr qint64 DefaultMaxMusicBytes = qint64{256} * 1024 * 1024;
};

} // namespace mirelo
