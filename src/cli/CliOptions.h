#pragma once

#include "api/Renditions.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mirelo {

// What the command line asked for. Values are as given; the runner checks them against the system.
struct CliOptions {
    QString outputDir;        // empty: the current directory
    QString endpoint;         // empty: the built-in item-info address
    QString caFile;           // empty: the system's roots only
    qint64 maxVideoBytes = 0; // 0: the job's default limit; -1: the value given was no size
    qint64 maxImageBytes = 0; // the same for an image or a cover
    qint64 maxMusicBytes = 0; // the same for the music
    QStringList batchFiles;   // -a: files (or "-") with one link per line, read after the arguments
    int jobs = 1;             // -j: links at a time, 1 to MaxJobs; 0: the value given was no number
    QString nameTemplate;     // --name; empty: "{id}"
    QString archive;          // --archive; empty: none
    // Where items are asked for, and what travels with the requests.
    QStringList itemSources;        // --item-source templates, in order; empty: the built-in sources
    QString userAgent;              // --user-agent; empty: the sources' own
    std::optional<QString> referer; // --referer; none: the answering source decides; empty: none is sent
    QString cookiesFile;            // --cookies; empty: none
    // -f: which rendition of a video is downloaded; none: the value given names no choice.
    std::optional<RenditionChoice> format = RenditionChoice::Play;
    // What is saved beside each item's media.
    bool writeInfoJson = false;
    bool cover = false;
    bool music = false;
    bool open = false;
    bool overwrite = false;
    bool verbose = false;
    bool json = false;
    // -q: no progress and no line per link on stderr; failures, warnings and the summary still come.
    bool quiet = false;
    // --proxy: every address through this proxy, or none when it is empty; unset: the environment's.
    std::optional<QString> proxy;
    // The standing of the item sources between runs: --check-sources asks each for one link's item;
    // --no-cache-dir neither reads nor writes the cache; --rm-cache-dir empties it first.
    bool checkSources = false;
    bool noCacheDir = false;
    bool rmCacheDir = false;
    bool help = false;
    bool version = false;
    QStringList inputs; // links or whole share texts, in the order given
};

inline constexpr int MaxJobs = 8;

struct CliParseResult {
    CliOptions options;
    QString error; // a usage error: nothing is run; empty when the command line is sound
};

// Reads the arguments after the program name. Options and inputs may be mixed; "--" ends the options.
// A value is given as "--output DIR", "--output=DIR", "-o DIR" or "-oDIR"; a separate value that starts
// with "-" is taken for a forgotten value (write "--output=-dir" to mean it).
CliParseResult ParseCliArguments(const QStringList& arguments);

// The text of --help.
QString CliHelpText();

} // namespace mirelo
