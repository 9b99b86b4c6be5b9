#pragma once

#include "api/ItemInfo.h"
#include "api/ItemSource.h"
#include "job/JobHost.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace mirelo {

class TMyQQ;

// What asking the item sources gave: the answer to use, or why there is none.
struct SourcesAnswer {
    std::optional<ItemInfo> info; // an answer that names an item; none when the job ends here
    int source = -1;              // the index of the source that gave it
    // Without an answer: the step and status of the first source's refusal (or of the final answer when the
    // first source gave it), and every source's own word, "name: what it answered", joined by "; ".
    JobStep failedAt = JobStep::None;
    qint64 statusCode = 0;
    QString reason;
    bool everyRefused = false;    // each source asked refused: another source (or cookies) might do
    bool firstUnparsable = false; // the first source's answer was no JSON document
};

// Asks `sources` in order for `itemId` until one answers with an item. The next source is asked only when
// the one before refused: an empty answer (a status outside 2xx gives one too), an answer that is no JSON
// document, a status_code other than 0, or one with neither an item nor filter_list. filter_list (a removed
// or private item) and a transport failure (no answer at all) are final. Each source's user agent serves its
// own request only; the fetcher's agent is what it was before. `stopped` is asked between sources.
SourcesAnswer AskItemSources(TMyQQ& fetcher, const QList<ItemSource>& sources, const QString& itemId,
                             const std::function<bool()>& stopped);

} // namespace mirelo
