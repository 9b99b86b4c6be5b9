#include "api/ServiceRefusal.h"

#include "net/CookieDate.h"
#include "text/TextRules.h"

#include <algorithm>
#include <limits>

namespace mirelo {

namespace {

// What the service sends when it refuses a request that carries none of its signature parameters.
constexpr qint64 UnsignedRequestStatus = 11110;

// The names the service's verification pages carry in their scripts, styles and element ids, whichever
// route serves them.
constexpr QStringView VerificationMarkers[] = {u"verify_center", u"captcha", u"secsdk", u"byted_acrawler",
                                               u"slide_verify"};

} // namespace

bool IsSignatureRefusal(qint64 statusCode) {
    return statusCode == UnsignedRequestStatus;
}

bool IsClosedRouteStatus(int status) {
    return status == 401 || status == 403 || status == 405 || status == 412 || status == 444;
}

QString VerificationMarkerIn(QStringView text) {
    for (const QStringView marker : VerificationMarkers) {
        if (text.contains(marker, Qt::CaseInsensitive))
            return marker.toString();
    }
    return {};
}

std::optional<qint64> RetryAfterSeconds(QByteArrayView value, QByteArrayView answerDate,
                                        const QDateTime& nowUtc) {
    const QByteArrayView trimmed = TrimHttpSpace(value);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (IsDecimalDigits(trimmed))
        return ParseDecimal(trimmed, std::numeric_limits<qint64>::max())
            .value_or(std::numeric_limits<qint64>::max());
    const std::optional<QDateTime> until = ParseCookieDate(trimmed);
    if (!until)
        return std::nullopt;
    const std::optional<QDateTime> sent = answerDate.isEmpty() ? std::nullopt : ParseCookieDate(answerDate);
    return std::max<qint64>(0, (sent ? *sent : nowUtc).secsTo(*until));
}

} // namespace mirelo
