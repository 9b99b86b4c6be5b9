#pragma once

#include "job/ConfigFile.h"
#include "job/JobOptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// mirelo-server's command line: its own options (where it listens, who may ask it, how much it takes) and
// the job options it shares with mirelo-cli, read by the same parser, over a config file of its own.
namespace mirelo {

// mirelo-server's options, in the order of its --help: its own, then the shared ones.
const QList<OptionRow>& ServerOptionTable();

// ${XDG_CONFIG_HOME:-~/.config}/mirelo/server; empty when the environment names no place.
QString ServerConfigPath(const EnvironmentVariable& variable);

// The server's config file for this command line, as LoadConfigFileAt reads it (--config and
// --ignore-config as in mirelo-cli).
std::optional<ConfigFile> LoadServerConfigFile(const JobOptions& commandLine,
                                               const EnvironmentVariable& variable, QString* error);

// The download folder + "Mirelo/", where -o points when it is not given; empty when the system names no
// download folder.
QString DefaultServerOutputDir();

// Reads the arguments after the program name over the config file (`loadConfig`, as LoadServerConfigFile;
// none: no file), as ParseArguments does. A word that is no option is a usage error: links come through the
// API. Without -o, outputDir is DefaultServerOutputDir(). A --server-name must be a host name or a
// bracketed IPv6 address, without a port.
OptionsParseResult ParseServerArguments(const QStringList& arguments, const ConfigLoader& loadConfig = {});

// The text of mirelo-server's --help.
QString ServerHelpText();

// An address to listen on, from --listen.
struct ListenAddress {
    QString host;     // numeric, as given, without brackets ("127.0.0.1", "::1"); localhost gives 127.0.0.1
    quint16 port = 0; // 0: any free port
    bool ipv6 = false;
    bool loopback = false; // 127.0.0.0/8 or ::1: no other machine can reach it
};

// "127.0.0.1:8765", "0.0.0.0:8765", "[::1]:8765", "[::]:8765" or "localhost:8765". A name other than
// localhost is refused: it may stand for several addresses, and whether they are all loopback would be a
// guess. No value, with why in `error`, for a missing port, one above 65535 or anything else.
std::optional<ListenAddress> ParseListen(const QString& text, QString* error);

// How the address reads in messages and in the page's address: "127.0.0.1:8765", "[::1]:8765".
QString ListenText(const ListenAddress& address);

// Whether sound options make a server that is safe to start: off loopback only with a token
// (--token-file) and with HTTPS (--tls-cert and --tls-key together) or --insecure-http; a certificate
// never without its key or the other way round, nor together with --insecure-http; an output folder
// known. For a run that serves: --help, --version and --new-token are answered before. False with why in
// `error`.
bool CheckServerOptions(const JobOptions& options, QString* error);

} // namespace mirelo
