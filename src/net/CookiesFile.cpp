/*
 * Turns a cookies file of tab-separated lines into Cookie values. ReadCookiesFile loads the bytes
 * up to a size limit and hands them to ParseCookiesFile, which splits them into lines and lets
 * ParseLine judge each cookie line. One malformed line fails the whole file, while a well-formed
 * cookie that has expired or that the store would refuse is passed over. Creation and access times
 * stay unset here; CookieStore::Add fills them in.
 */
#include "net/CookiesFile.h"

#include "net/PublicSuffix.h"
#include "text/ByteSize.h"
#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QFile>
#include <QUrl>
#include <algorithm>

namespace mirelo {

namespace {

// Starts with "#" like a comment line, so the comment test in ParseCookiesFile has to exempt it.
constexpr QByteArrayView HttpOnlyPrefix = "#HttpOnly_";
constexpr QByteArrayView Bom = "\xEF\xBB\xBF";
// 9999-12-31T23:59:59Z, the latest time the store represents; later expiries are taken as that.
constexpr qint64 LatestExpiry = 253402300799;

std::optional<bool> Flag(QByteArrayView field) {
    if (field.compare("TRUE", Qt::CaseInsensitive) == 0)
        return true;
    if (field.compare("FALSE", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// A cookie's name or value must not hold what would end or split the Cookie header.
bool FitsHeader(QByteArrayView bytes, bool isName) {
    return std::none_of(bytes.begin(), bytes.end(), [isName](char c) {
        const auto u = static_cast<unsigned char>(c);
        // "=" is barred from names only: the first "=" in the header ends the name, so a value may
        // hold more of them.
        return IsAsciiControl(u) || c == ';' || (isName && (c == '=' || c == ' ' || c == '\t'));
    });
}

// The domain as the store keeps it: lower case, international names in their ASCII form, no leading dot.
std::optional<QString> CanonicalDomain(QByteArrayView field) {
    QString domain = QString::fromUtf8(field.startsWith('.') ? field.sliced(1) : field).toLower();
    if (domain.isEmpty() || HasControlCharacter(domain) || domain.contains(u' ') || domain.contains(u'/'))
        return std::nullopt;
    const bool ascii =
        std::all_of(domain.cbegin(), domain.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // Unlike the store's CanonicalHost, a name that has no ASCII form is rejected rather than kept
    // in lower case.
    if (!ascii) {
        const QByteArray ace = QUrl::toAce(domain);
        if (ace.isEmpty())
            return std::nullopt;
        domain = QString::fromLatin1(ace);
    }
    return domain;
}

enum class LineVerdict { Cookie, Skipped, Malformed };

// Format checks come before the expiry and policy checks, so a malformed line is reported even if
// its cookie is long expired. `cookie` must come in fresh and is complete only when the verdict is
// Cookie.
LineVerdict ParseLine(QByteArrayView line, const QDateTime& now, Cookie& cookie) {
    if (line.startsWith(HttpOnlyPrefix)) {
        cookie.httpOnly = true;
        line = line.sliced(HttpOnlyPrefix.size());
    }
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    // Runs one step past the last byte so that the end of the line closes the final field. Six
    // tabs thus give seven fields even when the value after the last tab is empty, which is
    // allowed.
    for (qsizetype at = 0; at <= line.size(); ++at) {
        if (at == line.size() || line[at] == '\t') {
            fields.append(line.sliced(start, at - start));
            start = at + 1;
        }
    }
    if (fields.size() != 7)
        return LineVerdict::Malformed;
    const std::optional<QString> domain = CanonicalDomain(fields[0]);
    const std::optional<bool> subdomains = Flag(fields[1]);
    const std::optional<bool> secure = Flag(fields[3]);
    const std::optional<qint64> expiry = ParseDecimal(fields[4], std::numeric_limits<qint64>::max());
    const QByteArrayView path = fields[2].isEmpty() ? QByteArrayView("/") : fields[2];
    if (!domain || !subdomains || !secure || !expiry || !path.startsWith('/') || fields[5].isEmpty() ||
        !FitsHeader(fields[5], true) || !FitsHeader(fields[6], false) || !FitsHeader(path, false))
        return LineVerdict::Malformed;

    cookie.domain = *domain;
    // The second field says whether subdomains get the cookie too, the opposite of hostOnly.
    cookie.hostOnly = !*subdomains;
    cookie.path = QString::fromUtf8(path);
    cookie.secure = *secure;
    cookie.name = fields[5].toByteArray();
    cookie.value = fields[6].toByteArray();
    // An expiry of 0 marks a session cookie: `expiry` stays invalid, which the store reads as
    // never expiring.
    if (*expiry != 0) {
        cookie.persistent = true;
        // Capped before the conversion, because QDateTime counts in milliseconds and a huge number
        // of seconds would overflow it.
        cookie.expiry = QDateTime::fromSecsSinceEpoch(std::min(*expiry, LatestExpiry), Qt::UTC);
        if (cookie.expiry <= now)
            return LineVerdict::Skipped;
    }
    // As the store refuses them from an answer: a domain cookie for a public suffix, an oversized cookie.
    if (!cookie.hostOnly && IsPublicSuffix(cookie.domain))
        return LineVerdict::Skipped;
    if (cookie.name.size() + cookie.value.size() > CookieStore::MaxNameValueBytes)
        return LineVerdict::Skipped;
    return LineVerdict::Cookie;
}

} // namespace

std::optional<QList<Cookie>> ParseCookiesFile(QByteArrayView text, const QDateTime& now, QString* error) {
    // Left in place, the mark would become part of the first line and hide its "#" or spoil its
    // domain.
    if (text.startsWith(Bom))
        text = text.sliced(Bom.size());
    QList<Cookie> cookies;
    qsizetype lineNumber = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // A last line without a newline still counts; `start` then lands past the end and the loop
        // stops.
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        if (TrimAsciiSpace(line).isEmpty() || (line.startsWith('#') && !line.startsWith(HttpOnlyPrefix)))
            continue;
        // A new object for each line keeps httpOnly or an expiry from carrying over to the next
        // cookie.
        Cookie cookie;
        switch (ParseLine(line, now, cookie)) {
        case LineVerdict::Cookie:
            cookies.append(std::move(cookie));
            break;
        case LineVerdict::Skipped:
            break;
        case LineVerdict::Malformed:
            Fail(error, u"line %1 is no cookie: seven fields separated by tabs (domain, TRUE or FALSE, path, "
                        "TRUE or FALSE, expiry in seconds, name, value)"_qs.arg(lineNumber));
            return std::nullopt;
        }
    }
    return cookies;
}

std::optional<QList<Cookie>> ReadCookiesFile(const QString& path, const QDateTime& now, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(error, u"cannot read %1: %2"_qs.arg(path, file.errorString()));
        return std::nullopt;
    }
    // One byte more than allowed is enough to tell a file that is too large from one exactly at
    // the limit, without loading the rest.
    const QByteArray text = file.read(MaxCookiesFileBytes + 1);
    if (text.size() > MaxCookiesFileBytes) {
        Fail(error, u"%1 is larger than %2; no cookies file is"_qs.arg(path, SizeText(MaxCookiesFileBytes)));
        return std::nullopt;
    }
    // The cookies hold their own copies of the bytes, so they outlive `text`.
    return ParseCookiesFile(text, now, error);
}

} // namespace mirelo
