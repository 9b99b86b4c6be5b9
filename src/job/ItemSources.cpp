#include "job/ItemSources.h"

#include "net/TMyQQ.h"

#include "json/JsonDocument.h"

namespace mirelo {

namespace {

// How one source answered.
struct SourceWord {
    enum class Kind { Item, Refused, Final };
    Kind kind = Kind::Refused;
    JobStep step = JobStep::ItemInfo;
    qint64 statusCode = 0;
    QString reason;
    bool unparsable = false;
    std::optional<ItemInfo> info;
};

SourceWord Ask(TMyQQ& fetcher, const ItemSource& source, const QString& itemId) {
    SourceWord word;
    const QString agent = fetcher.Http.Request.UserAgent;
    if (!source.userAgent.isEmpty())
        fetcher.Http.Request.UserAgent = source.userAgent;
    const QString answer = fetcher.SSLGetS(source.AddressFor(itemId));
    fetcher.Http.Request.UserAgent = agent;

    if (answer.isEmpty()) {
        const QString error = fetcher.LastError();
        const int status = fetcher.LastStatus();
        // No answer came at all, or its body broke off: the way there is at fault, not the source's mind.
        if (status == 0 || (status >= 200 && status <= 299 && !error.isEmpty())) {
            word.kind = SourceWord::Kind::Final;
            word.reason = error.isEmpty() ? u"no answer"_qs : error;
            return word;
        }
        word.reason = error.isEmpty() ? u"empty answer"_qs : u"empty answer (%1)"_qs.arg(error);
        return word;
    }
    const JsonDocument document = JsonDocument::Parse(answer);
    if (!document.IsValid()) {
        word.unparsable = true;
        word.reason = u"the answer is no JSON document"_qs;
        return word;
    }
    ItemInfo info = ReadItemInfo(document);
    if (info.statusCode != 0) {
        word.step = JobStep::StatusCode;
        word.statusCode = info.statusCode;
        word.reason = info.StatusReason();
        return word;
    }
    if (info.hasItem) {
        word.kind = SourceWord::Kind::Item;
        word.info = std::move(info);
        return word;
    }
    word.step = JobStep::NoItem;
    word.reason = info.NoItemReason();
    // The service says the item is gone or private: no other route will show it.
    if (info.filtered)
        word.kind = SourceWord::Kind::Final;
    return word;
}

} // namespace

SourcesAnswer AskItemSources(TMyQQ& fetcher, const QList<ItemSource>& sources, const QString& itemId,
                             const std::function<bool()>& stopped) {
    SourcesAnswer result;
    if (sources.isEmpty()) {
        result.failedAt = JobStep::ItemInfo;
        result.reason = u"no item source to ask"_qs;
        return result;
    }
    QStringList words;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (i > 0 && stopped && stopped())
            break;
        SourceWord word = Ask(fetcher, sources[i], itemId);
        if (i == 0) {
            result.firstUnparsable = word.unparsable;
            // Scripts read the step the first source's refusal gives; it stays whatever the later ones say.
            result.failedAt = word.step;
            result.statusCode = word.statusCode;
        }
        if (word.kind == SourceWord::Kind::Item) {
            result.info = std::move(word.info);
            result.source = static_cast<int>(i);
            result.failedAt = JobStep::None;
            result.statusCode = 0;
            result.reason.clear();
            return result;
        }
        words.append(sources[i].name + u": "_qs + word.reason);
        result.reason = words.join(u"; "_qs);
        if (word.kind == SourceWord::Kind::Final)
            return result;
    }
    result.everyRefused = !words.isEmpty() && words.size() == sources.size();
    return result;
}

} // namespace mirelo
