#include "net/SetCookieParser.h"

#include "net/CookieDate.h"
#include "text/TextRules.h"

#include <limits>

namespace mirelo {

namespace {

constexpr qint64 MaxSeconds = std::numeric_limits<qint64>::max();

// §5.2.2: a leading digit or "-", then digits only. Values beyond qint64 saturate rather than fail: a
// cookie that asks to live that long lives as long as the store can count.
std::optional<qint64> ParseMaxAge(QByteArrayView value) {
    const bool negative = value.startsWith('-');
    const QByteArrayView digits = negative ? value.sliced(1) : value;
    if (!IsDecimalDigits(digits))
        return std::nullopt;
    const qint64 seconds = ParseDecimal(digits, MaxSeconds).value_or(MaxSeconds);
    return negative ? -seconds : seconds;
}

void ApplyAttribute(SetCookieFields& fields, QByteArrayView name, QByteArrayView value) {
    if (name.compare("Expires", Qt::CaseInsensitive) == 0) {
        if (const std::optional<QDateTime> date = ParseCookieDate(value))
            fields.expires = *date;
    } else if (name.compare("Max-Age", Qt::CaseInsensitive) == 0) {
        if (const std::optional<qint64> seconds = ParseMaxAge(value))
            fields.maxAge = *seconds;
    } else if (name.compare("Domain", Qt::CaseInsensitive) == 0) {
        // §5.2.3: an empty value is undefined; the advice is to ignore the attribute entirely.
        if (value.isEmpty())
            return;
        if (value.front() == '.')
            value = value.sliced(1);
        fields.domain = value.toByteArray().toLower();
    } else if (name.compare("Path", Qt::CaseInsensitive) == 0) {
        // §5.2.4: a value that does not start with "/" means the default path.
        if (value.isEmpty() || value.front() != '/')
            fields.path.reset();
        else
            fields.path = value.toByteArray();
    } else if (name.compare("Secure", Qt::CaseInsensitive) == 0) {
        fields.secure = true;
    } else if (name.compare("HttpOnly", Qt::CaseInsensitive) == 0) {
        fields.httpOnly = true;
    }
}

} // namespace

std::optional<SetCookieFields> ParseSetCookie(QByteArrayView headerValue) {
    // A header line ends at CR or LF, and a NUL would cut the value short in any C string later on.
    for (qsizetype i = 0; i < headerValue.size(); ++i) {
        const char c = headerValue[i];
        if (c == '\0' || c == '\r' || c == '\n') {
            headerValue = headerValue.first(i);
            break;
        }
    }

    const qsizetype semicolon = headerValue.indexOf(';');
    const QByteArrayView pair = semicolon >= 0 ? headerValue.first(semicolon) : headerValue;
    QByteArrayView attributes = semicolon >= 0 ? headerValue.sliced(semicolon) : QByteArrayView();

    const qsizetype equals = pair.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    SetCookieFields fields;
    fields.name = TrimHttpSpace(pair.first(equals)).toByteArray();
    fields.value = TrimHttpSpace(pair.sliced(equals + 1)).toByteArray();
    if (fields.name.isEmpty())
        return std::nullopt;

    while (!attributes.isEmpty()) {
        attributes = attributes.sliced(1); // the ";" that introduced this attribute
        const qsizetype next = attributes.indexOf(';');
        const QByteArrayView av = next >= 0 ? attributes.first(next) : attributes;
        attributes = next >= 0 ? attributes.sliced(next) : QByteArrayView();

        const qsizetype avEquals = av.indexOf('=');
        const QByteArrayView name = TrimHttpSpace(avEquals >= 0 ? av.first(avEquals) : av);
        const QByteArrayView value =
            avEquals >= 0 ? TrimHttpSpace(av.sliced(avEquals + 1)) : QByteArrayView();
        ApplyAttribute(fields, name, value);
    }
    return fields;
}

} // namespace mirelo
