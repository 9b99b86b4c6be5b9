#include "save/ItemId.h"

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

bool ItemIdFits(QStringView id, QString* error) {
    QString ignored;
    if (!error)
        error = &ignored;
    if (id.isEmpty()) {
        *error = u"the answer's item id is empty"_qs;
        return false;
    }
    // One pass of arg(): an id may hold "%1" itself.
    if (id.size() > ItemIdMaxLength) {
        *error = u"the item id %1 is %2 characters long; a file name takes at most %3"_qs.arg(
            Quoted(id), QString::number(id.size()), QString::number(ItemIdMaxLength));
        return false;
    }
    for (const QChar c : id) {
        if (!IsIdCharacter(c)) {
            *error =
                u"the item id %1 is no plain file name: only A-Z, a-z, 0-9, \"_\" and \"-\" are taken"_qs.arg(
                    Quoted(id));
            return false;
        }
    }
    return true;
}

} // namespace mirelo
