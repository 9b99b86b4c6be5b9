#pragma once

#include "api/Renditions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <utility>

namespace mirelo {

inline constexpr int MaxJobs = 8;
// --retries: two more tries ride out a passing fault of the network or the file host; ten with the
// backoff's doubling already wait many minutes.
inline constexpr int DefaultRetries = 2;
inline constexpr int MaxRetries = 10;
// A download slower than 1 KiB/s for 30 s is given up; a cap below that would give up every download.
inline constexpr qint64 MinLimitRate = 1024;

// mirelo-server's defaults and bounds: a queue larger than this is no longer a queue a person watches,
// and more connections than this would exhaust the descriptors of a small home server.
inline constexpr QStringView DefaultListen = u"127.0.0.1:8765";
inline constexpr int DefaultMaxQueue = 1000;
inline constexpr int MaxMaxQueue = 100000;
inline constexpr int DefaultMaxConnections = 64;
inline constexpr int MaxMaxConnections = 10000;

// What the command line (over the config file) asked for. Values are checked as they are read; the
// runner checks them against the system.
struct JobOptions {
    QString outputDir;        // empty: the current directory
    QString endpoint;         // empty: the built-in item-info address
    QString caFile;           // empty: the system's roots only
    qint64 maxVideoBytes = 0; // 0: the job's default limit
    qint64 maxImageBytes = 0; // the same for an image or a cover
    qint64 maxMusicBytes = 0; // the same for the music
    QStringList batchFiles;   // -a: files (or "-") with one link per line, read after the arguments
    int jobs = 1;             // -j: links at a time, 1 to MaxJobs
    QString nameTemplate;     // --name; empty: "{id}"
    QString archive;          // --archive; empty: none
    // Where items are asked for, and what travels with the requests.
    QStringList itemSources;        // --item-source templates, in order; empty: the built-in sources
    QString userAgent;              // --user-agent; empty: the sources' own
    std::optional<QString> referer; // --referer; none: the answering source decides; empty: none is sent
    QString cookiesFile;            // --cookies; empty: none
    // -f: which rendition of a video is downloaded.
    std::optional<RenditionChoice> format = RenditionChoice::Play;
    // What is saved beside each item's media.
    bool writeInfoJson = false;
    bool cover = false;
    bool music = false;
    bool open = false;
    bool overwrite = false;
    bool verbose = false;
    bool json = false;
    // Resolve only: -s fetches no media and writes nothing; -g prints each media address, --print a line
    // per item from TEMPLATE; both resolve only too (ResolvesOnly).
    bool simulate = false;
    bool getUrl = false;
    QString printTemplate; // empty: none
    // -q: stderr stays empty while every link ends well; failures, warnings and then the summary still come.
    bool quiet = false;
    // --proxy: every address through this proxy, or none when it is empty; unset: the environment's.
    std::optional<QString> proxy;
    // Pacing and retries. --sleep-interval: the wait before each link after the first, in milliseconds
    // (0: none); --max-sleep-interval: a random wait up to this instead, from sleepIntervalMs on.
    qint64 sleepIntervalMs = 0;
    std::optional<qint64> maxSleepIntervalMs;
    qint64 limitRate = 0;                   // --limit-rate: bytes a second per download; 0: no cap
    int retries = DefaultRetries;           // --retries: tries after the first of a download
    std::optional<qint64> connectTimeoutMs; // --connect-timeout; none: the fetcher's own
    // --progress-lines: a plain line per running download every 10% or 10 s, never a redrawn one.
    bool progressLines = false;
    // The standing of the item sources between runs: --check-sources asks each for one link's item;
    // --no-cache-dir neither reads nor writes the cache; --rm-cache-dir empties it first.
    bool checkSources = false;
    bool noCacheDir = false;
    bool rmCacheDir = false;
    QString configFile;        // --config; empty: the default place
    bool ignoreConfig = false; // --ignore-config: no config file is read
    bool help = false;
    bool version = false;
    QStringList inputs; // links or whole share texts, in the order given

    // mirelo-server's own: where it listens and who may ask it. Off loopback it needs a token
    // (tokenFile) and HTTPS (tlsCert and tlsKey), or insecureHttp to go without.
    QString listen = DefaultListen.toString();  // --listen ADDR:PORT
    QString tokenFile;                          // --token-file: the token every request must carry
    QString newToken;                           // --new-token FILE: write a fresh token there and end
    QString tlsCert;                            // --tls-cert: PEM certificate chain
    QString tlsKey;                             // --tls-key: its PEM private key
    bool insecureHttp = false;                  // --insecure-http: plain HTTP off loopback
    QStringList serverNames;                    // --server-name: more names the Host header may give
    bool anyHost = false;                       // --any-host: no Host check, first fetch to any host
    int maxQueue = DefaultMaxQueue;             // --max-queue: jobs waiting or running
    int maxConnections = DefaultMaxConnections; // --max-connections: open at once
};

// Whether the run resolves its links without fetching media or writing a file: -s, -g or --print.
inline bool ResolvesOnly(const JobOptions& options) {
    return options.simulate || options.getUrl || !options.printTemplate.isEmpty();
}

// How an option's value is read into the options: false, with why in `error`, for a value it refuses.
// The error names the option ("--jobs needs a number from 1 to 8").
using OptionValueReader = std::function<bool(JobOptions& options, const QString& value, QString* error)>;

// One option of a front end's command line. The table of these rows (CliOptionTable, ServerOptionTable) is
// the one place an option is declared: the parser, --help, the --no- forms and, through --help, the tests of
// the manual page and the completions all come from it. A new option is one row there (or, when both
// programs take it, in SharedOptionRows) and its field in JobOptions; then the manual page, the three
// completions and the README name it.
struct OptionRow {
    QString longName;       // without "--"
    QChar shortName = {};   // null: none
    QString valueName = {}; // in --help ("DIR"); empty for an option that takes no value
    QString help = {};      // its description in --help, one paragraph (wrapped there)
    // What it does; exactly one of the three is set.
    bool JobOptions::*flag = nullptr;        // a switch: sets the flag; --no-NAME clears it again
    OptionValueReader read = {};             // takes a value
    QStringList JobOptions::*list = nullptr; // takes a value each time it is given, kept in order; given
                                             // on the command line, it replaces the config file's list
    bool emptyAllowed = false;               // the empty value means something (--referer '', --proxy '')
    bool commandLineOnly = false;            // refused in the config file; such a switch has no --no- form
};

// The options mirelo-cli and mirelo-server both take, declared once, in mirelo-cli's --help order.
const QList<OptionRow>& SharedOptionRows();

// The shared row of that long name, for a program's table to place where its --help wants it. A name not
// among them is a slip in a table: the program stops at its first use of the table.
OptionRow SharedOption(QStringView longName);

// mirelo-cli's options, in the order of its --help.
const QList<OptionRow>& CliOptionTable();

// Whether the option is a switch with a --no- form.
bool HasNoForm(const OptionRow& row);

// "--name" or "--no-name".
QString LongSpelling(const OptionRow& row, bool negated);

// Value readers for a program's own rows. Each refuses a bad value with the option named, as "--jobs needs a
// number from 1 to 8" does.
OptionValueReader TextValue(QString JobOptions::*field);
// A whole number from `min` to `max`; white space around it is taken. `name` without "--".
OptionValueReader BoundedCount(int JobOptions::*field, const QString& name, int min, int max);

// The config file as read: its options, line by line, each line's words as the shell would split them.
struct ConfigLine {
    int number = 0; // from 1
    QStringList words;
};
struct ConfigFile {
    QString path; // as shown in messages; empty: there is none
    QList<ConfigLine> lines;
};

// Finds and reads the config file once the command line is known (it may name one with --config, or skip
// it with --ignore-config): the file, an empty ConfigFile when there is none to read, or no value, with why
// in `error`, when it cannot be read.
using ConfigLoader = std::function<std::optional<ConfigFile>(const JobOptions& commandLine, QString* error)>;

struct OptionsParseResult {
    JobOptions options;
    QString error;        // a usage error: nothing is run; empty when the command line is sound
    bool tryHelp = false; // the error is in how an option was given, which --help explains
};
using CliParseResult = OptionsParseResult;

// What sets one program's reading apart beyond its table.
struct ParseRules {
    // What the refusal of a link in the config file adds: where it goes instead.
    QString linkGoesTo;
    // What no single option can tell that is the program's own (whether there is anything to do); not
    // asked for --help or --version. The rules both programs share are checked first. Empty: none.
    std::function<bool(const JobOptions& options, QString* error)> checkTogether;
};

// Reads the config file's options (when `loadConfig` is given), then the arguments after the program name,
// which win: a value given on both is the command line's, a list option given on the command line replaces
// the file's list, and a switch the file set is cleared by its --no- form. Options and inputs may be mixed;
// "--" ends the options. A value is given as "--output DIR", "--output=DIR", "-o DIR" or "-oDIR"; switches
// bundle ("-qv", "-qo DIR"); a long name may be cut to any prefix that names one option of `table`. A
// separate value may start with "-" ("--max-size -1" reads -1, "-o -videos" -videos), unless it reads as
// options: "--output --json" and "-o -qv" are taken for a forgotten value (write "--output=--json" to mean
// it). `table` must outlive the call.
OptionsParseResult ParseArguments(const QList<OptionRow>& table, const QStringList& arguments,
                                  const ConfigLoader& loadConfig, const ParseRules& rules);

// mirelo-cli's command line: ParseArguments over CliOptionTable, with at least one link (or a batch file)
// to run.
CliParseResult ParseCliArguments(const QStringList& arguments, const ConfigLoader& loadConfig = {});

// Pieces of a --help text, so that each program's reads alike: lines of at most 79 columns.
// `text` wrapped at spaces: the first line after `first`, the others after `indent` spaces.
QString WrappedHelp(const QString& first, qsizetype indent, const QString& text);
// Each row's spelling and its description, in the table's order.
QString OptionsHelp(const QList<OptionRow>& table);
// The paragraph on the config file at `place` (as --help shows it: "${XDG_CONFIG_HOME:-~/.config}/..."),
// whose `lists` ("-a or --item-source") replace the file's when given on the command line; it names what
// cannot stand in it, `cannotStand` ("Links"; empty: nothing) and then the table's command-line-only
// options, and the --no- forms.
QString ConfigFileHelp(const QList<OptionRow>& table, const QString& place, const QString& lists,
                       const QString& cannotStand);
// The exit statuses, each a code and its meaning.
QString ExitStatusHelp(const QList<std::pair<QString, QString>>& statuses);

// The text of mirelo-cli's --help.
QString CliHelpText();

} // namespace mirelo
