#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

// What the service's answers say beyond the item: which refusals hold for every request (so that asking the
// same route again, for any item, is a round trip spent for nothing), and which only limit this address.
namespace mirelo {

// A status_code that refuses the request for what it lacks (its signature), whichever item it asks for.
bool IsSignatureRefusal(qint64 statusCode);

// An HTTP status the service gives every request of a route it has closed to anonymous callers: 401, 403,
// 405, 412 (a precondition, its signature, not met) and 444 (nginx's close without an answer).
bool IsClosedRouteStatus(int status);

// The status that limits requests from one address (RFC 6585 §4).
inline constexpr int TooManyRequests = 429;

// The first of the service's verification-page markers (verify_center, captcha, secsdk, byted_acrawler,
// slide_verify) that `text` holds, letter case aside; empty when it holds none.
QString VerificationMarkerIn(QStringView text);

// A Retry-After value (RFC 9110 §10.2.3) as seconds from the answer: delay-seconds as they stand, an
// HTTP-date counted from the answer's own Date when it has one (so that a clock set wrong here does not
// matter), else from `nowUtc`. A date already past gives 0. No value when the header is missing or is
// neither form.
std::optional<qint64> RetryAfterSeconds(QByteArrayView value, QByteArrayView answerDate,
                                        const QDateTime& nowUtc);

} // namespace mirelo
