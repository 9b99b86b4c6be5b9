#include "job/ItemId.h"

#include "text/EscapeControl.h"

namespace mirelo {

namespace {

// How much of an over-long id a reason shows: enough to recognise it, never a screenful.
constexpr qsizetype ShownIdLength = 32;

bool IsIdCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_' ||
           u == u'-';
}

QString Quoted(QStringView id) {
    if (id.size() <= ShownIdLength)
        return u'"' + EscapeControl(id) + u'"';
    return u'"' + EscapeControl(id.first(ShownIdLength)) + u"\"…"_qs;
}

} // namespace

bool IsSafeItemId(QStringView id) {
    if (id.isEmpty() || id.size() > ItemIdMaxLength)
        return false;
    for (const QChar c : id) {
        if (!IsIdCharacter(c))
            return false;
    }
    return true;
}

QString ItemIdProblem(QStringView id) {
    if (id.isEmpty())
        return u"the answer's item id (aweme_id) is empty"_qs;
    // One pass of arg(): an id may hold "%1" itself.
    if (id.size() > ItemIdMaxLength)
        return u"the item id %1 is %2 characters long; a file name takes at most %3"_qs.arg(
            Quoted(id), QString::number(id.size()), QString::number(ItemIdMaxLength));
    if (!IsSafeItemId(id))
        return u"the item id %1 is no plain file name: only A-Z, a-z, 0-9, \"_\" and \"-\" are taken"_qs.arg(
            Quoted(id));
    return {};
}

} // namespace mirelo
