#pragma once

#include "job/JobOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// The config files of mirelo-cli and mirelo-server: defaults a user would otherwise type every time (-o,
// --name, --cookies, --archive), written as on the command line. Each program has its own file in the same
// folder; the window reads none.
namespace mirelo {

// A config file larger than this is no list of options; refusing it keeps a wrong path from filling memory.
inline constexpr qint64 MaxConfigBytes = 1024 * 1024;

// The lines of a config file's bytes (UTF-8), each split into words as a shell splits them: white space
// between words; '…' taken as it stands; "…" as it stands but for \" \\ \$ \`, which keep the second
// character; outside quotes \ keeps the next character; # at the start of a word makes the rest of the line a
// comment. Nothing is expanded but a leading ~/ of a word, or of the value of a "--name=" word, which
// becomes `home` + "/". Blank and comment lines give no line. A line that ends inside quotes or after a
// lone \, holds a control character or is no UTF-8 gives no value, with "PATH:LINE: why" in `error`.
std::optional<QList<ConfigLine>> ReadConfigText(const QByteArray& bytes, const QString& path,
                                                const QString& home, QString* error);

using EnvironmentVariable = std::function<QString(const QString& name)>;

// ${XDG_CONFIG_HOME:-~/.config}/mirelo/`fileName`. XDG_CONFIG_HOME counts only as an absolute path, as the
// XDG Base Directory rules say; empty when neither it nor HOME gives a place.
QString ConfigPathFor(const EnvironmentVariable& variable, QStringView fileName);

// mirelo-cli's: ${XDG_CONFIG_HOME:-~/.config}/mirelo/config.
QString DefaultConfigPath(const EnvironmentVariable& variable);

// The config file for this command line: none with --ignore-config; the file --config names, which must
// be there; else the one at `defaultPath`, when there is one. No value when it cannot be read or
// understood, with why in `error`.
std::optional<ConfigFile> LoadConfigFileAt(const JobOptions& commandLine, const QString& defaultPath,
                                           const EnvironmentVariable& variable, QString* error);

// mirelo-cli's: LoadConfigFileAt its DefaultConfigPath.
std::optional<ConfigFile> LoadConfigFile(const JobOptions& commandLine, const EnvironmentVariable& variable,
                                         QString* error);

} // namespace mirelo
