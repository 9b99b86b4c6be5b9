#include "job/ItemSources.h"

#include "api/ServiceRefusal.h"
#include "net/AddressRules.h"
#include "net/TMyQQ.h"

#include "json/JsonDocument.h"
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace mirelo {

namespace {

// How long one turn of a rate limit's wait sleeps before it looks whether the job was stopped.
constexpr int WaitTurnMs = 100;

// How one source answered.
struct SourceWord {
    enum class Kind {
        Item,            // the item asked for
        RefusedItem,     // refused this item; another item might still come from it
        RefusedEveryone, // refuses every request like this one, whatever the item
        RateLimited,     // limits requests from this address for now
        Final,           // the item cannot be had: removed, private, or no answer at all
    };
    Kind kind = Kind::RefusedItem;
    JobStep step = JobStep::ItemInfo;
    qint64 statusCode = 0;
    QString reason;
    bool unparsable = false;
    std::optional<qint64> retryAfter; // seconds, with RateLimited when the answer gave them
    std::optional<ItemInfo> info;
};

SourceWord Refusal(SourceWord::Kind kind, const QString& reason, JobStep step = JobStep::ItemInfo) {
    SourceWord word;
    word.kind = kind;
    word.reason = kind == SourceWord::Kind::RefusedEveryone ? reason + u" (refuses everyone)"_qs : reason;
    word.step = step;
    return word;
}

SourceWord Limited(const QString& what, std::optional<qint64> retryAfter) {
    SourceWord word;
    word.kind = SourceWord::Kind::RateLimited;
    word.step = JobStep::RateLimited;
    word.retryAfter = retryAfter;
    word.reason = what + u": the service limits requests from this address"_qs;
    if (retryAfter)
        word.reason += u" (Retry-After %1 s)"_qs.arg(*retryAfter);
    return word;
}

QString HostOf(const QString& address) {
    const std::optional<Address> resolved = ResolveAddress(Address{}, address);
    return resolved ? resolved->RequestHost() : u"?"_qs;
}

// Whether the last call got no answer at all, or one whose body broke off before anything came: the way
// there is at fault, not the source's mind.
bool NoAnswer(const TMyQQ& fetcher, const QString& answer) {
    const int status = fetcher.LastStatus();
    return answer.isEmpty() &&
           (status == 0 || (status >= 200 && status <= 299 && !fetcher.LastError().isEmpty()));
}

SourceWord Ask(TMyQQ& fetcher, const ItemSource& source, const QString& itemId, bool answeredBefore) {
    const QString agent = fetcher.Http.Request.UserAgent;
    if (!source.userAgent.isEmpty())
        fetcher.Http.Request.UserAgent = source.userAgent;
    // The route's next host only when this one gave no answer: an answer, whatever it says, is the route's.
    const QStringList addresses = source.AddressesFor(itemId);
    QString answer;
    QStringList unanswered;
    for (const QString& address : addresses) {
        answer = fetcher.SSLGetS(address);
        if (!NoAnswer(fetcher, answer))
            break;
        const QString error = fetcher.LastError().isEmpty() ? u"no answer"_qs : fetcher.LastError();
        unanswered.append(addresses.size() > 1 ? HostOf(address) + u": "_qs + error : error);
        if (fetcher.LastError() == u"cancelled")
            break;
    }
    fetcher.Http.Request.UserAgent = agent;

    if (NoAnswer(fetcher, answer))
        return Refusal(SourceWord::Kind::Final, unanswered.join(u"; "_qs));
    const int status = fetcher.LastStatus();
    const AnswerHead& head = fetcher.LastHead();
    if (answer.isEmpty()) {
        const QString error = fetcher.LastError();
        if (status == TooManyRequests)
            return Limited(error,
                           RetryAfterSeconds(head.retryAfter, head.date, QDateTime::currentDateTimeUtc()));
        if (IsClosedRouteStatus(status))
            return Refusal(SourceWord::Kind::RefusedEveryone, error);
        // An empty 200 is what the service gives every unsigned request on a route it has closed.
        if (error.isEmpty() && status >= 200 && status <= 299)
            return Refusal(SourceWord::Kind::RefusedEveryone, u"empty answer"_qs);
        return Refusal(SourceWord::Kind::RefusedItem,
                       u"empty answer (%1)"_qs.arg(error.isEmpty() ? u"status %1"_qs.arg(status) : error));
    }

    const JsonDocument document = JsonDocument::Parse(answer);
    std::optional<ItemInfo> info;
    if (document.IsValid())
        info = ReadItemInfo(document, itemId);
    if (info && info->statusCode == 0 && info->hasItem) {
        const QString other = info->OtherItemReason(itemId);
        if (!other.isEmpty())
            return Refusal(SourceWord::Kind::RefusedItem, other, JobStep::NoItem);
        SourceWord word;
        word.kind = SourceWord::Kind::Item;
        word.info = std::move(info);
        return word;
    }
    // A verification page closes the route to a caller it has never let through; to one it has, it is the
    // service slowing this address down.
    if (const QString marker = VerificationMarkerIn(answer); !marker.isEmpty()) {
        const QString what = u"a verification page (%1)"_qs.arg(marker);
        if (answeredBefore)
            return Limited(what, std::nullopt);
        return Refusal(SourceWord::Kind::RefusedEveryone, what);
    }
    if (!info) {
        SourceWord word = Refusal(SourceWord::Kind::RefusedItem, u"the answer is no JSON document"_qs);
        word.unparsable = true;
        return word;
    }
    if (info->statusCode != 0) {
        SourceWord word = Refusal(IsSignatureRefusal(info->statusCode) ? SourceWord::Kind::RefusedEveryone
                                                                       : SourceWord::Kind::RefusedItem,
                                  info->StatusReason(), JobStep::StatusCode);
        word.statusCode = info->statusCode;
        return word;
    }
    // The service says the item is gone or private: no other route will show it.
    return Refusal(info->filtered ? SourceWord::Kind::Final : SourceWord::Kind::RefusedItem,
                   info->NoItemReason(), JobStep::NoItem);
}

// Notes the word in the standing; gives the line that says how the order changed, or the empty text.
QString Learn(SourceStanding* standing, const ItemSource& source, const SourceWord& word,
              const QDateTime& now) {
    if (!standing)
        return {};
    if (word.kind == SourceWord::Kind::Item && standing->Answered(source))
        return u"item sources: %1 answered again; asked in its place from now on"_qs.arg(source.name);
    if (word.kind == SourceWord::Kind::RefusedEveryone && standing->RefusedEveryone(source, now))
        return u"item sources: %1: %2; asked last from now on"_qs.arg(source.name, word.reason);
    return {};
}

QDateTime NowOf(const SourceAsking& asking) {
    return asking.clock ? asking.clock() : QDateTime::currentDateTimeUtc();
}

// Waits `seconds` as the service asked; false when the job was stopped meanwhile.
bool WaitOut(qint64 seconds, const QString& source, const QString& why, const SourceAsking& asking) {
    QElapsedTimer clock;
    clock.start();
    const qint64 totalMs = seconds * 1000;
    qint64 shown = -1;
    for (;;) {
        if (asking.stopped && asking.stopped())
            return false;
        const qint64 leftMs = totalMs - clock.elapsed();
        if (leftMs <= 0)
            break;
        const qint64 left = (leftMs + 999) / 1000;
        if (left != shown && asking.waiting)
            asking.waiting(left, source, why);
        shown = left;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(leftMs, WaitTurnMs)));
    }
    if (asking.waiting)
        asking.waiting(0, source, why);
    return true;
}

} // namespace

SourcesAnswer AskItemSources(TMyQQ& fetcher, const QList<ItemSource>& sources, const QString& itemId,
                             const SourceAsking& asking) {
    SourcesAnswer result;
    if (sources.isEmpty()) {
        result.failedAt = JobStep::ItemInfo;
        result.reason = u"no item source to ask"_qs;
        return result;
    }
    SourceStanding* standing = asking.standing.get();
    QList<qsizetype> order;
    if (standing) {
        order = standing->Order(sources);
    } else {
        for (qsizetype i = 0; i < sources.size(); ++i)
            order.append(i);
    }
    QStringList words;
    qsizetype refused = 0;
    qsizetype stepFrom = sources.size(); // the source whose step failedAt holds
    int waits = 0;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const bool waited = waits > 0;
        if ((k > 0 || waited) && asking.stopped && asking.stopped())
            break;
        const qsizetype i = order[k];
        const ItemSource& source = sources[i];
        SourceWord word = Ask(fetcher, source, itemId, standing && standing->HasAnswered(source));
        if (const QString line = Learn(standing, source, word, NowOf(asking)); !line.isEmpty() && asking.note)
            asking.note(line);
        if (k == 0 && !waited)
            result.firstUnparsable = word.unparsable;
        // Scripts read the step of the first source's refusal; which source was asked first does not matter.
        if (i < stepFrom) {
            stepFrom = i;
            result.failedAt = word.step;
            result.statusCode = word.statusCode;
        }
        switch (word.kind) {
        case SourceWord::Kind::Item:
            result.info = std::move(word.info);
            result.source = static_cast<int>(i);
            result.failedAt = JobStep::None;
            result.statusCode = 0;
            result.reason.clear();
            return result;
        case SourceWord::Kind::RateLimited:
            if (waits < asking.maxWaits && word.retryAfter && *word.retryAfter <= asking.maxWait.count()) {
                ++waits;
                if (!WaitOut(*word.retryAfter, source.name, source.name + u": "_qs + word.reason, asking))
                    return result;
                --k; // the same source again
                continue;
            }
            // A wait longer than a run should stall for is not taken: the user hears how long it was.
            if (word.retryAfter && asking.maxWait.count() > 0 && *word.retryAfter > asking.maxWait.count())
                word.reason += u", longer than the %1 s waited at most"_qs.arg(asking.maxWait.count());
            words.append(source.name + u": "_qs + word.reason);
            result.failedAt = JobStep::RateLimited;
            result.statusCode = 0;
            result.reason = words.join(u"; "_qs);
            return result;
        case SourceWord::Kind::Final:
            words.append(source.name + u": "_qs + word.reason);
            result.reason = words.join(u"; "_qs);
            return result;
        case SourceWord::Kind::RefusedItem:
        case SourceWord::Kind::RefusedEveryone:
            ++refused;
            words.append(source.name + u": "_qs + word.reason);
            result.reason = words.join(u"; "_qs);
            break;
        }
    }
    result.everyRefused = refused == sources.size();
    return result;
}

QList<SourceCheck> CheckItemSources(TMyQQ& fetcher, const QList<ItemSource>& sources, const QString& itemId,
                                    const std::shared_ptr<SourceStanding>& standing,
                                    const std::function<bool()>& stopped) {
    QList<SourceCheck> checks;
    for (const ItemSource& source : sources) {
        if (!checks.isEmpty() && stopped && stopped())
            break;
        QElapsedTimer clock;
        clock.start();
        const SourceWord word = Ask(fetcher, source, itemId, standing && standing->HasAnswered(source));
        SourceCheck check{source.name, word.reason, word.kind == SourceWord::Kind::Item, clock.elapsed()};
        if (check.holdsItem)
            check.answer = u"item found"_qs;
        Learn(standing.get(), source, word, QDateTime::currentDateTimeUtc());
        checks.append(check);
    }
    return checks;
}

} // namespace mirelo
