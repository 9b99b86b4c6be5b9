#pragma once

#include <QString>

namespace mirelo {

// Whether `domain` (lower case, ASCII-compatible encoding) is a public suffix such as "org" or "co.uk",
// by the Public Suffix List that libpsl reads: the system's copy when it is newer, else libpsl's own.
// A name under an unknown top-level domain counts as a public suffix too ("*" rule).
bool IsPublicSuffix(const QString& domain);

} // namespace mirelo
