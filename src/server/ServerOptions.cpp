/*
 * Defines the server's command line: its option table, the rules between options, the help text
 * and the listen address. ServerOptionTable feeds both the parser and the help, so a row added
 * there reaches both. Checking happens in two steps: ParseServerArguments refuses bad values,
 * links and server names while parsing, and CheckServerOptions, called later by RunServer, judges
 * the finished options together, so that --help and --new-token work without a complete setup.
 * ParseListen is the one reader of listen addresses, and whether it calls an address loopback
 * decides if a token is required.
 */
#include "server/ServerOptions.h"

#include "text/ErrorOut.h"
#include "text/TemplatePieces.h"
#include "text/TextRules.h"

#include <QDir>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>

namespace mirelo {

namespace {

// The value is parsed here only to refuse it early with the option's name in front; the text
// itself is stored, and later callers parse it again for its parts.
bool ReadListen(JobOptions& options, const QString& value, QString* error) {
    if (QString why; !ParseListen(value, &why))
        return Fail(error, u"--listen: "_qs + why);
    options.listen = value;
    return true;
}

// A shared option whose value a request to /api/jobs may set for its own job: the option gives the default.
OptionRow RequestDefault(QStringView longName, QStringView member) {
    // A copy of the shared row, so the added words show in the server's help alone. The member is
    // given apart from the option because the two can differ: --write-info-json is "info_json" in
    // a request.
    OptionRow row = SharedOption(longName);
    row.help += u"; a job posted with \"%1\" chooses for itself"_qs.arg(member);
    return row;
}

// Replaces the words only; how the option is read stays as the shared row has it.
OptionRow WithHelp(QStringView longName, const QString& help) {
    OptionRow row = SharedOption(longName);
    row.help = help;
    return row;
}

bool IsHostNameCharacter(QChar c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == u'-' || c == u'.';
}

using Ipv4Bytes = std::array<unsigned char, sizeof(in_addr)>;
using Ipv6Bytes = std::array<unsigned char, sizeof(in6_addr)>;

// inet_pton reads bytes: text beyond printable ASCII is no address, whatever toLatin1 would make of it.
template <typename Bytes> std::optional<Bytes> NumericAddress(int family, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return std::nullopt;
    }
    // The family passed must fit the array type: inet_pton writes 4 bytes for AF_INET and 16 for
    // AF_INET6 without knowing the size of the buffer.
    Bytes bytes{};
    if (::inet_pton(family, text.toLatin1().constData(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

// A name the Host header may give: letters, digits, "-" and "." (a DNS name or an IPv4 address), or an
// IPv6 address in brackets. A port would never match: the header's port is the listen address's.
bool IsServerName(const QString& name) {
    // "[::1]" is checked as "::1". A lone "[" fails the test for the closing bracket before
    // anything is cut out of it, and "[]" leaves an empty text, which is no address.
    if (name.startsWith(u'['))
        return name.endsWith(u']') && NumericAddress<Ipv6Bytes>(AF_INET6, name.mid(1, name.size() - 2));
    if (name.startsWith(u'.') || name.startsWith(u'-'))
        return false;
    // A colon is not among the characters allowed, so "nas:8765" is refused here, as is an IPv6
    // address without brackets.
    for (const QChar c : name) {
        if (!IsHostNameCharacter(c))
            return false;
    }
    return true;
}

// What mirelo-server refuses that the parser alone cannot see.
bool CheckServerTogether(const JobOptions& options, QString* error) {
    // Only the first link is quoted, however many were given.
    if (!options.inputs.isEmpty())
        return Fail(error, u"mirelo-server takes no link on its command line (\"%1\"): post links to "
                           "/api/jobs or paste them into its page"_qs.arg(options.inputs.first()));
    for (const QString& name : options.serverNames) {
        if (!IsServerName(name))
            return Fail(error, u"--server-name: \"%1\" is no host name (letters, digits, - and ., or an IPv6 "
                               "address in brackets; no port)"_qs.arg(name));
    }
    return true;
}

} // namespace

// The rows say where a value goes: .read parses a text and stores it, .flag points at a switch,
// and .list at a list that grows each time the option is given. The list is built once, on the
// first call, and the reference stays valid until the program ends.
const QList<OptionRow>& ServerOptionTable() {
    static const QList<OptionRow> rows = {
        // Where it listens and who may ask it.
        {.longName = u"listen"_qs,
         .valueName = u"ADDR:PORT"_qs,
         .help = u"listen on this address and port: a numeric IPv4 address, an IPv6 one in brackets or "
                 "localhost (default 127.0.0.1:8765; port 0 takes any free one); an address off loopback "
                 "needs a --token-file, and HTTPS (--tls-cert with --tls-key) or --insecure-http"_qs,
         .read = ReadListen},
        {.longName = u"token-file"_qs,
         .valueName = u"FILE"_qs,
         .help = u"every request must carry the token in FILE, as Authorization: Bearer TOKEN or as the "
                 "session cookie the page gets for it once (default: none, which only loopback allows)"_qs,
         .read = TextValue(&JobOptions::tokenFile)},
        {.longName = u"new-token"_qs,
         .valueName = u"FILE"_qs,
         .help = u"write a new random token (32 bytes) to FILE, readable by you alone, and end"_qs,
         .read = TextValue(&JobOptions::newToken),
         .commandLineOnly = true},
        {.longName = u"tls-cert"_qs,
         .valueName = u"FILE"_qs,
         .help = u"serve HTTPS with this certificate chain (PEM), whose key --tls-key gives"_qs,
         .read = TextValue(&JobOptions::tlsCert)},
        {.longName = u"tls-key"_qs,
         .valueName = u"FILE"_qs,
         .help = u"the private key (PEM) of --tls-cert"_qs,
         .read = TextValue(&JobOptions::tlsKey)},
        {.longName = u"insecure-http"_qs,
         .help = u"serve plain HTTP off loopback: the token then crosses the network in the clear, and a "
                 "warning says so at start"_qs,
         .flag = &JobOptions::insecureHttp},
        {.longName = u"server-name"_qs,
         .valueName = u"NAME"_qs,
         .help = u"a name the Host header may give besides the listen address and localhost, as this "
                 "machine's name on the home network; may be given again"_qs,
         .list = &JobOptions::serverNames},
        {.longName = u"any-host"_qs,
         .help = u"take any Host header, and fetch a job's first address from any host rather than the "
                 "service's share hosts only, even a loopback or private one (for tests and mirrors)"_qs,
         .flag = &JobOptions::anyHost},
        {.longName = u"max-queue"_qs,
         .valueName = u"N"_qs,
         .help = u"keep up to N jobs queued or running; a job posted beyond them is answered 429 (1 to "
                 "%1; default %2)"_qs.arg(MaxMaxQueue)
                     .arg(DefaultMaxQueue),
         .read = BoundedCount(&JobOptions::maxQueue, u"max-queue"_qs, 1, MaxMaxQueue)},
        {.longName = u"max-connections"_qs,
         .valueName = u"N"_qs,
         .help = u"serve up to N connections at once (1 to %1; default %2)"_qs.arg(MaxMaxConnections)
                     .arg(DefaultMaxConnections),
         .read = BoundedCount(&JobOptions::maxConnections, u"max-connections"_qs, 1, MaxMaxConnections)},
        // The jobs, as mirelo-cli runs them.
        WithHelp(u"output",
                 u"folder for the saved files (default: the download folder + Mirelo/, as "
                 "~/Downloads/Mirelo/; made when missing); /files/ serves what this server's jobs saved "
                 "there"_qs),
        WithHelp(u"jobs",
                 u"run up to N jobs at a time, the others waiting in the queue (1 to 8; default 1)"_qs),
        WithHelp(
            u"name",
            u"file name without .mp4 (a post's images add _01.jpg, ...), from {id}, {desc}, {author}, "
            "{author_id}, {date} (YYYY-MM-DD) and {kind} (video or images); default {id}. A / makes "
            "folders below -o ({author}/{id}), each part cleaned as a name (an empty one becomes _); .., "
            "empty parts and a leading / are refused, and so is an unknown field or {n}. A media "
            "extension at its end (.mp4, .jpg, ...) is dropped with a warning. When another item's file "
            "has the name, or another job took it, the video is saved as \"NAME [ID].mp4\""_qs),
        SharedOption(u"archive"),
        RequestDefault(u"format", u"format"),
        RequestDefault(u"cover", u"cover"),
        RequestDefault(u"music", u"music"),
        RequestDefault(u"write-info-json", u"info_json"),
        SharedOption(u"api-endpoint"),
        SharedOption(u"item-source"),
        SharedOption(u"user-agent"),
        SharedOption(u"referer"),
        SharedOption(u"no-cache-dir"),
        SharedOption(u"cookies"),
        SharedOption(u"ca-file"),
        SharedOption(u"proxy"),
        SharedOption(u"max-size"),
        SharedOption(u"max-image-size"),
        SharedOption(u"max-music-size"),
        SharedOption(u"sleep-interval"),
        SharedOption(u"max-sleep-interval"),
        SharedOption(u"limit-rate"),
        SharedOption(u"retries"),
        SharedOption(u"connect-timeout"),
        WithHelp(u"verbose",
                 u"print a line to stderr for each request answered (its method, path without the query, "
                 "status and time; never a header's value) and each job's log lines, led by the job's id"_qs),
        SharedOption(u"config"),
        SharedOption(u"ignore-config"),
        SharedOption(u"help"),
        SharedOption(u"version"),
    };
    return rows;
}

QString ServerConfigPath(const EnvironmentVariable& variable) {
    // ServerHelpText spells this file's place out in words; a change here needs the same change
    // there.
    return ConfigPathFor(variable, u"server");
}

std::optional<ConfigFile> LoadServerConfigFile(const JobOptions& commandLine,
                                               const EnvironmentVariable& variable, QString* error) {
    return LoadConfigFileAt(commandLine, ServerConfigPath(variable), variable, error);
}

// With the download folder /home/u/Downloads the result is /home/u/Downloads/Mirelo/. Empty when
// the system names no such folder, which CheckServerOptions reports later.
QString DefaultServerOutputDir() {
    // writableLocation only names a place; it does not promise that the folder exists.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return {};
    return QDir::cleanPath(downloads) + u"/Mirelo/"_qs;
}

OptionsParseResult ParseServerArguments(const QStringList& arguments, const ConfigLoader& loadConfig) {
    // What sets the server apart from other users of the shared parser: the advice given about a
    // link, and the checks that need several options at once.
    const ParseRules rules{
        .linkGoesTo = u"post it to /api/jobs or paste it into the page"_qs,
        .checkTogether = CheckServerTogether,
    };
    OptionsParseResult result = ParseArguments(ServerOptionTable(), arguments, loadConfig, rules);
    // Filled in after the parse, so a folder that was given always wins. An empty default is no
    // error yet: --help has to work on a system without a download folder.
    if (result.error.isEmpty() && result.options.outputDir.isEmpty())
        result.options.outputDir = DefaultServerOutputDir();
    return result;
}

// The option lists come from the table, but the paragraphs around them are written by hand and
// repeat rules kept elsewhere.
QString ServerHelpText() {
    QString text = u"Usage: mirelo-server [options]\n"_qs;
    text +=
        WrappedHelp({}, 0,
                    u"Runs the download job behind an HTTP service: a page at / that takes whole share "
                    "texts and shows each job, and a JSON API under /api/ (jobs, their events, resolve) for "
                    "bots and phone shortcuts; /files/ serves what its jobs saved. It listens on loopback "
                    "only unless --listen names another address."_qs);
    text += u'\n';
    text += OptionsHelp(ServerOptionTable());
    text += u'\n';
    text +=
        WrappedHelp({}, 0,
                    u"A value may be attached (-j4, --jobs=4) or follow as the next argument even when it "
                    "starts with -, and a long option may be cut short while it names one option "
                    "(--max-c 16)."_qs);
    text += u'\n';
    text += ConfigFileHelp(ServerOptionTable(), u"${XDG_CONFIG_HOME:-~/.config}/mirelo/server"_qs,
                           u"--item-source or --server-name"_qs, u"Links"_qs);
    text += u'\n';
    // These sentences restate the Host rules of the request guard and the address limits RunServer
    // sets, so they have to change along with them.
    text +=
        WrappedHelp({}, 0,
                    u"A job posted to /api/jobs may set its own \"format\", \"cover\", \"music\" and "
                    "\"info_json\"; -f, --cover, --music and --write-info-json are only its defaults. With "
                    "--token-file every request needs the token. The Host header must name the listen "
                    "address, localhost or a --server-name (with a token, any address of this machine), "
                    "and the first address of a job must be on the service's share hosts; --any-host "
                    "lifts both."_qs);
    // The numbers are those of server_exit in RunServer.h; the two must agree.
    text += ExitStatusHelp({
        {u"0"_qs, u"stopped by SIGINT or SIGTERM: the running jobs stop, each leaving its part file, and go "
                  "on when the server starts again"_qs},
        {u"1"_qs, u"it cannot listen on the address (in use, or not this machine's)"_qs},
        {u"2"_qs, u"usage or setup error: a bad option or value (in the config file too), or a folder, "
                  "token, certificate, key, CA or cookies file that cannot be used; nothing is served"_qs},
    });
    return text;
}

// Cuts the text into host and port, checks the port, then tries the host as a bracketed IPv6
// address, as localhost and as an IPv4 address, in that order. What is left is an error, and the
// last lines only choose its wording.
std::optional<ListenAddress> ParseListen(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) {
        Fail(error, why);
        return std::optional<ListenAddress>();
    };
    if (text.isEmpty())
        return fail(u"no address given (ADDR:PORT, as 127.0.0.1:8765)"_qs);
    QString host;
    QString port;
    const bool bracketed = text.startsWith(u'[');
    if (bracketed) {
        // For "[::1]:8765" the bracket closes at index 4, so the host is the 3 characters "::1"
        // and the rest is ":8765". The colons inside the brackets are never taken for the one
        // before the port.
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return fail(u"%1: the [ of the IPv6 address is not closed"_qs.arg(text));
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        // Catches "[::1]" without a port and also "[::1]8765", where the colon is missing.
        if (!rest.startsWith(u':'))
            return fail(u"%1 has no port (ADDR:PORT, as [::1]:8765)"_qs.arg(text));
        port = rest.mid(1);
    } else {
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon < 0)
            return fail(u"%1 has no port (ADDR:PORT, as 127.0.0.1:8765)"_qs.arg(text));
        host = text.left(colon);
        port = text.mid(colon + 1);
        // "::1:8765" is cut at its last colon and leaves the host "::1". A colon still in the host
        // means an IPv6 address without brackets, where the port could not be told from the last
        // group.
        if (host.contains(u':'))
            return fail(u"%1: an IPv6 address goes in brackets, as [::1]:8765"_qs.arg(text));
    }
    if (host.isEmpty())
        return fail(u"%1 has no address (ADDR:PORT, as 127.0.0.1:8765)"_qs.arg(text));
    if (port.isEmpty())
        return fail(u"%1 has no port (ADDR:PORT, as 127.0.0.1:8765)"_qs.arg(text));
    // The length limit refuses "000080", which the range alone would let through, and the range
    // refuses 65536. Port 0 is allowed and asks the system for a free port.
    const std::optional<qint64> number = IsDecimalDigits(port.toLatin1()) && port.size() <= 5
                                             ? ParseDecimal(QStringView(port), 65535)
                                             : std::nullopt;
    if (!number)
        return fail(u"%1: the port must be a number from 0 to 65535"_qs.arg(text));

    ListenAddress address;
    address.port = static_cast<quint16>(*number);
    if (bracketed) {
        // inet_pton takes no interface suffix, so "[fe80::1%eth0]:8765" is refused here.
        const std::optional<Ipv6Bytes> bytes = NumericAddress<Ipv6Bytes>(AF_INET6, host);
        if (!bytes)
            return fail(u"%1: %2 is no IPv6 address"_qs.arg(text, host));
        constexpr Ipv6Bytes Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        address.host = host;
        address.ipv6 = true;
        address.loopback = *bytes == Loopback;
        return address;
    }
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        address.host = u"127.0.0.1"_qs;
        address.loopback = true;
        return address;
    }
    if (const std::optional<Ipv4Bytes> bytes = NumericAddress<Ipv4Bytes>(AF_INET, host)) {
        address.host = host;
        address.loopback = (*bytes)[0] == 127;
        return address;
    }
    bool name = false;
    for (const QChar c : host) {
        if (!IsHostNameCharacter(c))
            return fail(u"%1: %2 is no IPv4 address"_qs.arg(text, host));
        name = name || IsAsciiAlpha(c);
    }
    if (name)
        return fail(u"%1: %2 is a name; give a numeric address (127.0.0.1, 0.0.0.0, [::1], [::]) or "
                    "localhost: a name may stand for several addresses"_qs.arg(text, host));
    return fail(u"%1: %2 is no IPv4 address"_qs.arg(text, host));
}

// The reverse of ParseListen: the host is stored without brackets and gets them back here. A host
// that was parsed contains no percent sign, so the second arg cannot mistake part of it for a
// placeholder.
QString ListenText(const ListenAddress& address) {
    return (address.ipv6 ? u"[%1]:%2"_qs : u"%1:%2"_qs).arg(address.host).arg(address.port);
}

// The first rule broken is the one reported. RunServer calls this before it reads a token or key
// and before it makes a folder.
bool CheckServerOptions(const JobOptions& options, QString* error) {
    // {n} is a link's place in a command line's run; a server's jobs come one by one and have none.
    for (const TemplatePiece& piece : TemplatePieces(options.nameTemplate)) {
        // Only a field counts; a plain letter n in the template is ordinary text.
        if (piece.field && piece.text == u"n")
            return Fail(error, u"--name: {n}, a link's place in a run of mirelo-cli, has no meaning for the "
                               "server's jobs, which come one by one"_qs);
    }
    QString why;
    const std::optional<ListenAddress> listen = ParseListen(options.listen, &why);
    if (!listen)
        return Fail(error, u"--listen: "_qs + why);
    // True when exactly one of the two is given. Past this point the certificate alone tells
    // whether HTTPS is served.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty())
        return Fail(error, options.tlsCert.isEmpty() ? u"--tls-key needs --tls-cert"_qs
                                                     : u"--tls-cert needs --tls-key"_qs);
    const bool tls = !options.tlsCert.isEmpty();
    if (tls && options.insecureHttp)
        return Fail(error, u"--insecure-http serves plain HTTP, --tls-cert and --tls-key HTTPS: give one "
                           "of the two"_qs);
    if (!listen->loopback) {
        const QString shown = ListenText(*listen);
        if (options.tokenFile.isEmpty())
            return Fail(
                error,
                u"listening on %1 needs --token-file (mirelo-server --new-token FILE makes one)"_qs.arg(
                    shown));
        if (!tls && !options.insecureHttp)
            return Fail(error, u"listening on %1 needs --tls-cert and --tls-key, or --insecure-http to send "
                               "the token in the clear"_qs.arg(shown));
    }
    // Empty here means that no folder was given and ParseServerArguments found no default either.
    if (options.outputDir.isEmpty())
        return Fail(error, u"--output: this system names no download folder; give one with -o DIR"_qs);
    return true;
}

} // namespace mirelo
