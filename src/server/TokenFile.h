#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The file that holds mirelo-server's token: the secret a request off loopback must show.
namespace mirelo {

// The most a token file may hold.
inline constexpr qsizetype MaxTokenFileBytes = 1024;

// Writes a new token, 32 random bytes as 64 lowercase hexadecimal digits and a line end, to a new file
// at `path` that only its owner may read or write (0600). An existing file, or a link, at `path` is never
// replaced. Gives the token (without the line end), or no value and why in `error`.
std::optional<QByteArray> NewTokenFile(const QString& path, QString* error = nullptr);

// The token in the file at `path`, its line end trimmed. Refused, with why and what to do in `error`: a
// link, anything but a regular file, a file that its group or others may use (the token would not be
// secret), an empty one, one over MaxTokenFileBytes, a token with spaces or control characters.
std::optional<QByteArray> ReadTokenFile(const QString& path, QString* error = nullptr);

} // namespace mirelo
