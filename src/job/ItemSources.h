#pragma once

#include "api/ItemInfo.h"
#include "api/ItemSource.h"
#include "api/SourceStanding.h"
#include "job/JobHost.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class TMyQQ;

// What asking the item sources gave: the answer to use, or why there is none.
struct SourcesAnswer {
    std::optional<ItemInfo> info; // an answer that names an item; none when the job ends here
    int source = -1;              // the index of the source that gave it
    // Without an answer: the step and status of the refusal of the first source in the given order that was
    // asked (or of the final answer when it gave one; JobStep::RateLimited for a limit), and every source's
    // own word, "name: what it answered", joined by "; " in the order they were asked.
    JobStep failedAt = JobStep::None;
    qint64 statusCode = 0;
    QString reason;
    bool everyRefused = false;    // each source asked refused: another source (or cookies) might do
    bool firstUnparsable = false; // the first source asked answered no JSON document
};

// What goes with asking, besides the fetcher, the sources and the id; all of it optional.
struct SourceAsking {
    // The front end's standing of the sources: the order they are asked in, and what the answers teach.
    // None: the given order, and nothing is remembered.
    std::shared_ptr<SourceStanding> standing;
    std::function<bool()> stopped; // asked between requests and while waiting
    // A line for the front end when a source moves in the order.
    std::function<void(const QString& line)> note;
    // A rate limit whose Retry-After is at most this long is waited out, up to `maxWaits` times in one
    // asking, and the source asked again; a longer one, or none, ends the asking at once, and a longer one
    // is named in the reason. 0: no wait at all (the window).
    std::chrono::seconds maxWait{0};
    int maxWaits = 1;
    // While waiting, once a second: the seconds left (0 as the wait ends), the source to be asked again
    // and why.
    std::function<void(qint64 secondsLeft, const QString& source, const QString& why)> waiting;
    // Now, in UTC: when a refusal happened. Tests put their own clock here.
    std::function<QDateTime()> clock;
};

// Asks the sources for `itemId`, in the order the standing gives (those that refuse everyone last), until
// one answers with this item. The next source is asked only when the one before refused:
// - everyone: a signature refusal (status_code 11110), an empty 200, HTTP 401, 403, 405, 412 or 444, or a
//   verification page from a source that has not answered an item in this process. The source goes to the
//   back of the standing, and the reason says it refuses everyone;
// - this item: any other empty answer or status_code, an answer that is no JSON document, no item and no
//   filter_list, another item than the one asked for (its aweme_id another id), or a feed that lists only
//   other items. The source keeps its place.
// filter_list (a removed or private item) and a transport failure (no answer at all, from any of the
// source's hosts) are final. So is a rate limit (HTTP 429, or a verification page from a source that has
// answered before), unless its Retry-After is waited out first (`asking.maxWait`). A source that answers
// regains its place. Each source's user agent serves its own request only; the fetcher's agent is what it
// was before.
SourcesAnswer AskItemSources(TMyQQ& fetcher, const QList<ItemSource>& sources, const QString& itemId,
                             const SourceAsking& asking = {});

// What one source answered when asked on its own.
struct SourceCheck {
    QString name;
    QString answer;         // "item found", the refusal in words, or the transport error
    bool holdsItem = false; // it answered with the item asked for
    qint64 elapsedMs = 0;   // the request, the fallback hosts' included
};

// Asks every source for `itemId`, each in turn and whatever its standing, with no wait for a rate limit,
// and records in `standing` (when given) what the answers show: a source that refuses everyone goes to the
// back, one that answers regains its place. `stopped` is asked between sources.
QList<SourceCheck> CheckItemSources(TMyQQ& fetcher, const QList<ItemSource>& sources, const QString& itemId,
                                    const std::shared_ptr<SourceStanding>& standing,
                                    const std::function<bool()>& stopped = {});

} // namespace mirelo
