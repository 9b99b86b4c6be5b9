#include "net/RangeValidator.h"

#include "net/CookieDate.h"

namespace mirelo {

namespace {

bool IsEntityTag(const QByteArray& value) {
    return value.startsWith('"') || value.startsWith("W/");
}

} // namespace

QByteArray RangeValidatorOf(const AnswerHead& head) {
    if (!head.etag.isEmpty())
        return head.etag.startsWith("W/") ? QByteArray() : head.etag;
    if (head.lastModified.isEmpty())
        return {};
    // A date is strong only when the file had stood unchanged for a second before it was sent: within
    // the same second it could have changed twice.
    const std::optional<QDateTime> modified = ParseCookieDate(head.lastModified);
    const std::optional<QDateTime> sent = ParseCookieDate(head.date);
    if (!modified || !sent || modified->secsTo(*sent) < 1)
        return {};
    return head.lastModified;
}

bool HasValidator(const AnswerHead& head, const QByteArray& sent) {
    if (sent.isEmpty())
        return false;
    if (IsEntityTag(sent))
        return !head.etag.startsWith("W/") && head.etag == sent;
    return head.lastModified == sent;
}

} // namespace mirelo
