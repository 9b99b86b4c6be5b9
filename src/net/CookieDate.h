#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <optional>

namespace mirelo {

// The cookie-date algorithm of RFC 6265 §5.1.1: tolerant of order and extra tokens, strict about the
// values. No value when a field is missing or out of range, or the date does not exist (30 February).
std::optional<QDateTime> ParseCookieDate(QByteArrayView text);

} // namespace mirelo
