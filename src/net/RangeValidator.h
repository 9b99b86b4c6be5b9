#pragma once

#include "net/AnswerHead.h"

#include <QByteArray>

// What pins down the file a resumed download goes on with (RFC 9110 §13.1.5): If-Range carries a strong
// entity tag, or a modification date that is itself strong. Anything weaker could splice two files into
// one, so it is no validator at all.
namespace mirelo {

// The answer's strong ETag; without any ETag, its Last-Modified when that lies at least one second
// before the answer's own Date (RFC 9110 §8.8.2.2); otherwise empty: the answer cannot be resumed.
QByteArray RangeValidatorOf(const AnswerHead& head);

// Whether a 206 answers for the file that `sent` (an If-Range value) named: the same strong entity tag,
// or for a date, the same Last-Modified.
bool HasValidator(const AnswerHead& head, const QByteArray& sent);

} // namespace mirelo
