#pragma once

#include <QString>

// The house's one error shape: a function that can fail returns bool or std::optional and writes why into
// a trailing `QString* error` that callers may leave null.
namespace mirelo {

// Writes `reason` into `error` when the caller wants it; always false, so a failing branch is one line:
//   return Fail(error, u"…"_qs);
inline bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace mirelo
