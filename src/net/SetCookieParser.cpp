#include "net/SetCookieParser.h"

#include "net/CookieDate.h"

#include <limits>

namespace mirelo {

namespace {

// RFC 6265 §5.2 trims WSP only: space and horizontal tab.
QByteArrayView trimWsp(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// §5.2.2: a leading digit or "-", then digits only. Values beyond qint64 saturate.
std::optional<qint64> parseMaxAge(QByteArrayView value) {
    if (value.isEmpty() || !(isDigit(value.front()) || value.front() == '-'))
        return std::nullopt;
    const bool negative = value.front() == '-';
    const QByteArrayView digits = negative ? value.sliced(1) : value;
    if (digits.isEmpty())
        return std::nullopt;
    qint64 seconds = 0;
    for (const char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        if (seconds > (std::numeric_limits<qint64>::max() - 9) / 10)
            seconds = std::numeric_limits<qint64>::max();
        else
            seconds = seconds * 10 + (c - '0');
    }
    return negative ? -seconds : seconds;
}

void applyAttribute(SetCookieFields& fields, QByteArrayView name, QByteArrayView value) {
    if (name.compare("Expires", Qt::CaseInsensitive) == 0) {
        if (const std::optional<QDateTime> date = ParseCookieDate(value))
            fields.expires = *date;
    } else if (name.compare("Max-Age", Qt::CaseInsensitive) == 0) {
        if (const std::optional<qint64> seconds = parseMaxAge(value))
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
    fields.name = trimWsp(pair.first(equals)).toByteArray();
    fields.value = trimWsp(pair.sliced(equals + 1)).toByteArray();
    if (fields.name.isEmpty())
        return std::nullopt;

    while (!attributes.isEmpty()) {
        attributes = attributes.sliced(1); // the ";" that introduced this attribute
        const qsizetype next = attributes.indexOf(';');
        const QByteArrayView av = next >= 0 ? attributes.first(next) : attributes;
        attributes = next >= 0 ? attributes.sliced(next) : QByteArrayView();

        const qsizetype avEquals = av.indexOf('=');
        const QByteArrayView name = trimWsp(avEquals >= 0 ? av.first(avEquals) : av);
        const QByteArrayView value = avEquals >= 0 ? trimWsp(av.sliced(avEquals + 1)) : QByteArrayView();
        applyAttribute(fields, name, value);
    }
    return fields;
}

} // namespace mirelo
