/*
 * Turns a command line, and a config file where there is one, into one JobOptions, and writes the
 * help text from the same option tables. A table row holds an option's names and help and says how
 * its value is stored: as a switch, in a list or through a reader. ParseArguments reads the
 * command line by itself first, hands the result to the config loader, then reads the file's lines
 * and the command line again into fresh options, so that the command line wins. WordReader finds
 * the row for each word and applies it. Rules that span several options are checked last, when all
 * values are in.
 */
#include "job/JobOptions.h"

#include "job/NameTemplate.h"
#include "job/PrintTemplate.h"
#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QSet>
#include <limits>
#include <optional>
#include <utility>

namespace mirelo {

namespace {

// "1048576", "512M", "4G": a count of bytes, with K, M or G for binary multiples. No value when it is none.
std::optional<qint64> ParseByteCount(const QString& text) {
    // "4G" gives factor 1073741824 and digits "4", so 4294967296 bytes. The letter may be small
    // too, since it is compared in upper case; any other last character leaves the factor at 1 and
    // stays among the digits, for ParseDecimal to judge.
    qint64 factor = 1;
    QStringView digits(text);
    if (!digits.isEmpty()) {
        switch (digits.back().toUpper().unicode()) {
        case u'K':
            factor = qint64{1} << 10;
            break;
        case u'M':
            factor = qint64{1} << 20;
            break;
        case u'G':
            factor = qint64{1} << 30;
            break;
        default:
            break;
        }
        // Only a recognised letter changes the factor, so this tells whether there is a letter to
        // take off. "1048576" keeps all its digits.
        if (factor != 1)
            digits.chop(1);
    }
    // The digits times the factor must fit in 64 bits.
    const std::optional<qint64> value = ParseDecimal(digits, std::numeric_limits<qint64>::max() / factor);
    // Zero is refused here, for every option that takes a size or a rate: none of them reads 0 as
    // "no limit".
    if (!value || *value <= 0)
        return std::nullopt;
    // This cannot overflow: the bound given to ParseDecimal was the largest 64-bit value divided
    // by the factor, rounded down. For G that bound is 8589934591.
    return *value * factor;
}

// -j's count. White space around it and a "+" before it are taken, as QString::toInt() takes them.
std::optional<int> ParseJobs(const QString& text) {
    QStringView digits = TrimAsciiSpace(QStringView(text));
    // One plus sign is dropped, so "+4" reads as 4.
    if (digits.startsWith(u'+'))
        digits = digits.sliced(1);
    const std::optional<qint64> jobs = ParseDecimal(digits, MaxJobs);
    // The upper bound went to ParseDecimal; the lower one is checked here, so "0" ends as no value
    // and ReadJobs reports it.
    if (!jobs || *jobs < 1)
        return std::nullopt;
    return static_cast<int>(*jobs);
}

// -f's names, as --help, the manual page and the completions spell them.
constexpr std::pair<QStringView, RenditionChoice> FormatNames[] = {
    {u"play", RenditionChoice::Play},
    {u"best", RenditionChoice::Best},
    {u"h264", RenditionChoice::H264},
};

// The readers of the table's values.

OptionValueReader Text(QString JobOptions::*field) {
    // The member pointer is captured by value, so the reader can be kept in a static table and
    // used on whichever JobOptions it is handed. The error pointer has no name because this reader
    // takes any text; the check for an empty value is made earlier, in WordReader::Apply.
    return [field](JobOptions& options, const QString& value, QString*) {
        options.*field = value;
        return true;
    };
}

// Like Text, but for a field that must tell "not given" from "given as empty". After --proxy ''
// the field holds an empty string, while without the option it holds no value at all.
OptionValueReader OptionalText(std::optional<QString> JobOptions::*field) {
    return [field](JobOptions& options, const QString& value, QString*) {
        options.*field = value;
        return true;
    };
}

// A value that goes into a request line or header as it stands: a control character would end it early.
OptionValueReader HeaderText(QString JobOptions::*field, const QString& name) {
    // The option's name is captured only for the message; the value itself is left out of it,
    // since it may hold the very control characters that are being refused.
    return [field, name](JobOptions& options, const QString& value, QString* error) {
        if (HasControlCharacter(value))
            return Fail(error, u"--%1 holds a control character"_qs.arg(name));
        // The field is written only after the check, so a refused value leaves what was there
        // before. The other checking readers keep the same order.
        options.*field = value;
        return true;
    };
}

// A number of bytes above 0, K, M or G after it.
OptionValueReader Size(qint64 JobOptions::*field, const QString& name) {
    // Name and value go into the message through one two-argument arg() call, which fills both
    // places in a single pass. A "%1" typed by the user is therefore printed as it stands.
    return [field, name](JobOptions& options, const QString& value, QString* error) {
        const std::optional<qint64> bytes = ParseByteCount(value);
        if (!bytes)
            return Fail(error,
                        u"--%1: %2 is not a size (a number of bytes above 0; K, M or G may follow)"_qs.arg(
                            name, value));
        options.*field = *bytes;
        return true;
    };
}

// A plain function rather than a factory like Size, because just one row uses it and it can name
// its field and its option directly. The readers down to ReadReferer are of the same kind.
bool ReadJobs(JobOptions& options, const QString& value, QString* error) {
    const std::optional<int> jobs = ParseJobs(value);
    if (!jobs)
        return Fail(error, u"--jobs needs a number from 1 to %1"_qs.arg(MaxJobs));
    options.jobs = *jobs;
    return true;
}

// "2", "0.5", "1.25": seconds as a decimal number from 0 to `maxSeconds`, as milliseconds. No value when
// it is none.
std::optional<qint64> ParseSeconds(const QString& text, qint64 maxSeconds) {
    // Worked through: "1.25" splits into whole "1" and fraction "25"; the fraction is read as 25
    // and scaled once to 250, which gives 1250 ms. "2" has no point and gives 2000 ms.
    const QStringView trimmed = TrimAsciiSpace(QStringView(text));
    const qsizetype point = trimmed.indexOf(u'.');
    const QStringView whole = point < 0 ? trimmed : trimmed.first(point);
    const QStringView fraction = point < 0 ? QStringView() : trimmed.sliced(point + 1);
    // Refuses the empty text and a lone ".", which would otherwise pass as 0 seconds because an
    // empty whole part counts as 0 below.
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // A missing whole part counts as 0, so ".5" is half a second.
    const std::optional<qint64> seconds = whole.isEmpty() ? qint64{0} : ParseDecimal(whole, maxSeconds);
    // More than three fraction digits are refused rather than rounded, as milliseconds are the
    // finest step kept. A point with nothing after it, as in "5.", is refused too.
    if (!seconds || fraction.size() > 3 || (point >= 0 && fraction.isEmpty()))
        return std::nullopt;
    qint64 ms = 0;
    if (!fraction.isEmpty()) {
        const std::optional<qint64> digits = ParseDecimal(fraction, 999);
        if (!digits)
            return std::nullopt;
        ms = *digits;
        // The digits were read as a whole number, so they are scaled by the places they lack: "5"
        // becomes 50, then 500, while "125" stays as it is. Without this "0.5" would mean 5 ms.
        for (qsizetype place = fraction.size(); place < 3; ++place)
            ms *= 10;
    }
    // No overflow here: the whole seconds were bounded by maxSeconds before the multiplication.
    const qint64 total = *seconds * 1000 + ms;
    // The bound is checked again with the fraction added. With a limit of 86400, "86400.5" passes
    // the check on its whole part but comes to 86400500 ms, which is over 86400000.
    if (total > maxSeconds * 1000)
        return std::nullopt;
    return total;
}

// A wait between links may be a day at most: a longer one is a slip of the keyboard.
constexpr qint64 MaxSleepSeconds = 24 * 60 * 60;
// The most --connect-timeout takes, five minutes; the same constant is the bound given to
// ParseSeconds and the number named in the error.
constexpr qint64 MaxConnectSeconds = 300;

// 0 is a valid answer here and means no wait, which is also the default the help names.
bool ReadSleepInterval(JobOptions& options, const QString& value, QString* error) {
    const std::optional<qint64> ms = ParseSeconds(value, MaxSleepSeconds);
    if (!ms)
        return Fail(error, u"--sleep-interval: %1 is not a number of seconds from 0 to %2"_qs.arg(value).arg(
                               MaxSleepSeconds));
    options.sleepIntervalMs = *ms;
    return true;
}

// Whether this is shorter than --sleep-interval is not checked here: the two may come in either
// order, or one from the config file and one from the command line. CheckTogether compares them
// once both are settled.
bool ReadMaxSleepInterval(JobOptions& options, const QString& value, QString* error) {
    const std::optional<qint64> ms = ParseSeconds(value, MaxSleepSeconds);
    if (!ms)
        return Fail(error,
                    u"--max-sleep-interval: %1 is not a number of seconds from 0 to %2"_qs.arg(value).arg(
                        MaxSleepSeconds));
    options.maxSleepIntervalMs = *ms;
    return true;
}

// ParseSeconds takes 0, which would leave no time to connect, so 0 is turned down here. The least
// that passes is 0.001, one millisecond.
bool ReadConnectTimeout(JobOptions& options, const QString& value, QString* error) {
    const std::optional<qint64> ms = ParseSeconds(value, MaxConnectSeconds);
    if (!ms || *ms <= 0)
        return Fail(error,
                    u"--connect-timeout: %1 is not a number of seconds above 0, up to %2"_qs.arg(value).arg(
                        MaxConnectSeconds));
    options.connectTimeoutMs = *ms;
    return true;
}

// Two refusals with two messages: "abc" is no rate at all, while "500" is a rate but below the
// least one taken. In the second case the message gives the reason for the floor, so that the user
// does not take it for a typing error.
bool ReadLimitRate(JobOptions& options, const QString& value, QString* error) {
    const std::optional<qint64> rate = ParseByteCount(value);
    if (!rate)
        return Fail(error,
                    u"--limit-rate: %1 is not a rate (bytes a second; K, M or G may follow)"_qs.arg(value));
    if (*rate < MinLimitRate)
        return Fail(
            error,
            u"--limit-rate: %1 is below 1K: a download slower than 1 KiB/s for 30 s is given up"_qs.arg(
                value));
    options.limitRate = *rate;
    return true;
}

// There is no lower check because 0 is a valid count: one try and no more. The narrowing to int is
// within range, as ParseDecimal was given MaxRetries as its bound.
bool ReadRetries(JobOptions& options, const QString& value, QString* error) {
    const std::optional<qint64> retries = ParseDecimal(TrimAsciiSpace(QStringView(value)), MaxRetries);
    if (!retries)
        return Fail(error, u"--retries needs a number from 0 to %1"_qs.arg(MaxRetries));
    options.retries = static_cast<int>(*retries);
    return true;
}

bool ReadFormat(JobOptions& options, const QString& value, QString* error) {
    // The comparison is exact, so "H264" or "Best" is refused.
    for (const auto& [name, choice] : FormatNames) {
        if (value == name) {
            options.format = choice;
            return true;
        }
    }
    // The names are written out here and in the option's help text, not taken from FormatNames. A
    // new entry in that table needs both texts changed as well.
    return Fail(error, u"--format takes play, best or h264"_qs);
}

// The template is parsed only to find out whether it is valid, and the parsed form is dropped.
// What the options keep is the text, so whoever uses it parses it again, and a bad template is
// reported before any job starts.
bool ReadName(JobOptions& options, const QString& value, QString* error) {
    if (QString why; !NameTemplate::Parse(value, &why))
        return Fail(error, u"--name: "_qs + why);
    options.nameTemplate = value;
    return true;
}

// Checked the same way as --name, but by PrintTemplate, which has its own set of fields.
bool ReadPrint(JobOptions& options, const QString& value, QString* error) {
    if (QString why; !PrintTemplate::Parse(value, &why))
        return Fail(error, u"--print: "_qs + why);
    options.printTemplate = value;
    return true;
}

// An empty value does reach this reader, because the row sets emptyAllowed; that is how --referer
// '' asks for no Referer at all.
bool ReadReferer(JobOptions& options, const QString& value, QString* error) {
    if (HasControlCharacter(value))
        return Fail(error, u"--referer holds a control character"_qs);
    options.referer = value;
    return true;
}

} // namespace

// The rows that more than one program can offer. The list is built on the first call and lives
// until the program ends, so the reference can be kept. A new row must set exactly one of flag,
// list and read, since Apply looks for them in that order and takes the first it finds. Rows that
// leave out shortName have no one-letter form, and those that leave out valueName show none in the
// help.
const QList<OptionRow>& SharedOptionRows() {
    static const QList<OptionRow> rows = {
        {.longName = u"output"_qs,
         .shortName = u'o',
         .valueName = u"DIR"_qs,
         .help = u"folder for the videos (default: the current directory; made when missing)"_qs,
         .read = Text(&JobOptions::outputDir)},
        {.longName = u"jobs"_qs,
         .shortName = u'j',
         .valueName = u"N"_qs,
         .help = u"download up to N links at a time (1 to 8; default 1)"_qs,
         .read = ReadJobs},
        {.longName = u"name"_qs,
         .valueName = u"TEMPLATE"_qs,
         .help = u"file name without .mp4 (a post's images add _01.jpg, ...), from {id}, {desc}, {author}, "
                 "{author_id}, {date} (YYYY-MM-DD), {kind} (video or images) and {n} (the link's place in "
                 "the run, 01 to 12 in a run of 12); default {id}. A / makes folders below -o "
                 "({author}/{id}), each part cleaned as a name (an empty one becomes _); .., empty parts "
                 "and a leading / are refused, and so is an unknown field. A media extension at its end "
                 "(.mp4, .jpg, ...) is dropped with a warning. When another item's file has the name, or "
                 "another link of the run took it, the video is saved as \"NAME [ID].mp4\""_qs,
         .read = ReadName},
        {.longName = u"archive"_qs,
         .valueName = u"FILE"_qs,
         .help = u"skip ids listed in FILE (reported \"archived\") and add the id of each saved or kept "
                 "item to it, after all of its files"_qs,
         .read = Text(&JobOptions::archive)},
        {.longName = u"api-endpoint"_qs,
         .valueName = u"URL"_qs,
         .help = u"item-info address prefix (default: the built-in one); the other built-in sources, "
                 "slidesinfo and the app's feed, are asked on its host"_qs,
         .read = Text(&JobOptions::endpoint)},
        {.longName = u"item-source"_qs,
         .valueName = u"TEMPLATE"_qs,
         .help = u"ask this address for the item instead of the built-in sources ({id} marks where the "
                 "item id goes, else it is appended); may be given again: tried in order, the next only "
                 "when one refuses; not with --api-endpoint"_qs,
         .list = &JobOptions::itemSources},
        {.longName = u"user-agent"_qs,
         .valueName = u"UA"_qs,
         .help = u"user agent for --item-source requests, slidesinfo and the feed (default: an iPhone's "
                 "Safari; the feed: an Android phone's)"_qs,
         .read = HeaderText(&JobOptions::userAgent, u"user-agent"_qs)},
        {.longName = u"no-cache-dir"_qs,
         .help = u"neither read nor write the cache of the sources that refuse everyone "
                 "(${XDG_CACHE_HOME:-~/.cache}/mirelo/sources, each asked last for 24 h)"_qs,
         .flag = &JobOptions::noCacheDir},
        {.longName = u"referer"_qs,
         .valueName = u"URL"_qs,
         .help = u"Referer sent on every download ('' sends none; default: https://www.douyin.com/ after a "
                 "source that asks for it)"_qs,
         .read = ReadReferer,
         .emptyAllowed = true},
        {.longName = u"cookies"_qs,
         .valueName = u"FILE"_qs,
         .help = u"cookies from a Netscape cookies.txt (as browsers' export add-ons and curl write it), "
                 "sent where they match; never written or printed"_qs,
         .read = Text(&JobOptions::cookiesFile)},
        {.longName = u"ca-file"_qs,
         .valueName = u"FILE"_qs,
         .help = u"extra trusted root certificates (PEM) for HTTPS"_qs,
         .read = Text(&JobOptions::caFile)},
        {.longName = u"max-size"_qs,
         .valueName = u"BYTES"_qs,
         .help = u"refuse a video larger than this (K, M or G may follow; default: 4G)"_qs,
         .read = Size(&JobOptions::maxVideoBytes, u"max-size"_qs)},
        {.longName = u"max-image-size"_qs,
         .valueName = u"BYTES"_qs,
         .help = u"the same for an image or a cover (default: 64M)"_qs,
         .read = Size(&JobOptions::maxImageBytes, u"max-image-size"_qs)},
        {.longName = u"max-music-size"_qs,
         .valueName = u"BYTES"_qs,
         .help = u"the same for the music (default: 256M)"_qs,
         .read = Size(&JobOptions::maxMusicBytes, u"max-music-size"_qs)},
        {.longName = u"format"_qs,
         .shortName = u'f',
         .valueName = u"FORMAT"_qs,
         .help = u"which rendition of a video: play (default: the answer's play address, rewritten to the "
                 "clean 1080p file), best (the largest picture, then frame rate, then bit rate; never "
                 "bytevc2) or h264 (the same without H.265); one that answers 4xx gives way to the next, "
                 "the last to play"_qs,
         .read = ReadFormat},
        {.longName = u"write-info-json"_qs,
         .help = u"save the item as the service sent it, as NAME.info.json; a file that cannot be written "
                 "fails the item"_qs,
         .flag = &JobOptions::writeInfoJson},
        {.longName = u"cover"_qs,
         .help = u"save the item's cover as NAME.cover.jpg (the extension from its bytes)"_qs,
         .flag = &JobOptions::cover},
        {.longName = u"music"_qs,
         .help = u"save the item's music as NAME.music.mp3 or .m4a"_qs,
         .flag = &JobOptions::music},
        {.longName = u"proxy"_qs,
         .valueName = u"URL"_qs,
         .help = u"send every request through this proxy ('' for none); by default http_proxy, "
                 "https_proxy, ALL_PROXY and NO_PROXY are honoured as curl honours them"_qs,
         .read = OptionalText(&JobOptions::proxy),
         .emptyAllowed = true},
        // Pacing and retries.
        {.longName = u"sleep-interval"_qs,
         .valueName = u"S"_qs,
         .help = u"wait S seconds (a fraction may follow: 0.5) before each link after the first one a "
                 "download slot runs (default 0: no wait)"_qs,
         .read = ReadSleepInterval},
        {.longName = u"max-sleep-interval"_qs,
         .valueName = u"S"_qs,
         .help = u"wait a random time up to S seconds instead, no less than the sleep interval (default: "
                 "none)"_qs,
         .read = ReadMaxSleepInterval},
        {.longName = u"limit-rate"_qs,
         .valueName = u"RATE"_qs,
         .help = u"receive each download at no more than RATE bytes a second, K or M may follow (1K at "
                 "least: a download slower than 1 KiB/s for 30 s is given up; default: no limit)"_qs,
         .read = ReadLimitRate},
        {.longName = u"retries"_qs,
         .valueName = u"N"_qs,
         .help = u"try a download N more times after a failure that may pass (no answer, a cut-off body, "
                 "status 5xx or 429), waiting 1 s, then 2 s, 4 s, ... or as long as Retry-After asks, up "
                 "to 60 s (a longer Retry-After ends the tries and says so); a final 4xx is never tried "
                 "again; also how often a rate limit at the item sources is waited out (0 to 10; "
                 "default 2)"_qs,
         .read = ReadRetries},
        {.longName = u"connect-timeout"_qs,
         .valueName = u"S"_qs,
         .help = u"give up on a connection not made within S seconds (default 6)"_qs,
         .read = ReadConnectTimeout},
        {.longName = u"verbose"_qs,
         .shortName = u'v',
         .help = u"print the job's log lines to stderr"_qs,
         .flag = &JobOptions::verbose},
        {.longName = u"config"_qs,
         .valueName = u"FILE"_qs,
         .help = u"read the options of FILE instead of the config file (see below)"_qs,
         .read = Text(&JobOptions::configFile),
         .commandLineOnly = true},
        {.longName = u"ignore-config"_qs,
         .help = u"read no config file"_qs,
         .flag = &JobOptions::ignoreConfig,
         .commandLineOnly = true},
        {.longName = u"help"_qs,
         .shortName = u'h',
         .help = u"show this text"_qs,
         .flag = &JobOptions::help,
         .commandLineOnly = true},
        {.longName = u"version"_qs,
         .help = u"show the version and the libraries in use"_qs,
         .flag = &JobOptions::version,
         .commandLineOnly = true},
    };
    return rows;
}

// Fetches a shared row by its long name for a program's own table. The row is returned as a copy,
// so that table owns its rows and can put them in an order of its own.
OptionRow SharedOption(QStringView longName) {
    for (const OptionRow& row : SharedOptionRows()) {
        if (row.longName == longName)
            return row;
    }
    // A name that matches no row is a mistake in a table, not in the user's input, so the program
    // ends at once, the first time that table is built. qFatal does not return, hence no return
    // value after it.
    qFatal("no shared option --%s", qUtf8Printable(longName.toString()));
}

// The table of mirelo-cli: shared rows mixed with its own. The order of the rows is the order in
// which --help prints them, and the order of the candidates in an "ambiguous" message. It is built
// once and never changed afterwards, which the parser relies on when it keeps pointers to rows.
const QList<OptionRow>& CliOptionTable() {
    static const QList<OptionRow> rows = {
        SharedOption(u"output"),
        {.longName = u"batch-file"_qs,
         .shortName = u'a',
         .valueName = u"FILE"_qs,
         .help = u"links or share texts, one per line, after those given as arguments (- reads standard "
                 "input; blank lines and lines starting with # are skipped); may be given again"_qs,
         .list = &JobOptions::batchFiles},
        SharedOption(u"jobs"),
        SharedOption(u"name"),
        SharedOption(u"archive"),
        SharedOption(u"api-endpoint"),
        SharedOption(u"item-source"),
        SharedOption(u"user-agent"),
        // Actions rather than choices: a config file that held them would turn every run into them.
        {.longName = u"check-sources"_qs,
         .help = u"ask every item source for the one link's item, whatever its standing, and print what "
                 "each answered and how long it took; exit 0 when one holds the item, else 1"_qs,
         .flag = &JobOptions::checkSources,
         .commandLineOnly = true},
        SharedOption(u"no-cache-dir"),
        {.longName = u"rm-cache-dir"_qs,
         .help = u"empty that cache first; without a link, do only that"_qs,
         .flag = &JobOptions::rmCacheDir,
         .commandLineOnly = true},
        SharedOption(u"referer"),
        SharedOption(u"cookies"),
        SharedOption(u"ca-file"),
        SharedOption(u"max-size"),
        SharedOption(u"max-image-size"),
        SharedOption(u"max-music-size"),
        SharedOption(u"format"),
        SharedOption(u"write-info-json"),
        SharedOption(u"cover"),
        SharedOption(u"music"),
        {.longName = u"open"_qs,
         .help = u"open each saved video, or the first image of each saved post, with the desktop's "
                 "default program"_qs,
         .flag = &JobOptions::open},
        {.longName = u"overwrite"_qs,
         .help = u"replace the item's own file (default: keep it, report \"exists\", count it as done); "
                 "another item's is never replaced"_qs,
         .flag = &JobOptions::overwrite},
        SharedOption(u"proxy"),
        SharedOption(u"sleep-interval"),
        SharedOption(u"max-sleep-interval"),
        SharedOption(u"limit-rate"),
        SharedOption(u"retries"),
        SharedOption(u"connect-timeout"),
        {.longName = u"progress-lines"_qs,
         .help = u"print progress as plain lines, one per running download every 10% or 10 s, for logs, "
                 "instead of a live status (which is drawn only when stderr is a terminal)"_qs,
         .flag = &JobOptions::progressLines},
        {.longName = u"quiet"_qs,
         .shortName = u'q',
         .help = u"print nothing on stderr while every link ends well: no progress, no line per link and, "
                 "since 1.3.0, no summary; failures and warnings still come, and the summary after them; "
                 "stdout is unchanged"_qs,
         .flag = &JobOptions::quiet},
        SharedOption(u"verbose"),
        {.longName = u"json"_qs,
         .help = u"one JSON object per link on stdout: link, id, kind (video, images; empty when the "
                 "answer was not read), file (the first), files (every file of the item, extras "
                 "included), bytes (over all files), outcome (saved, exists, archived, failed, interrupted, "
                 "usage, or resolved when nothing is fetched, which adds urls), step, reason, desc, author, "
                 "author_id, date (ISO 8601, UTC), duration_ms, width, height, rendition (play or the "
                 "answer's gear name; empty for a post)"_qs,
         .flag = &JobOptions::json},
        // Actions rather than choices, as --check-sources: a config file that held one would stop every
        // run from downloading.
        {.longName = u"simulate"_qs,
         .shortName = u's',
         .help = u"resolve each link and fetch no media: no file, part, folder or archive line is written; "
                 "the line per link says what would be fetched, and --json's outcome is resolved"_qs,
         .flag = &JobOptions::simulate,
         .commandLineOnly = true},
        {.longName = u"get-url"_qs,
         .shortName = u'g',
         .help = u"print the address each media file would be fetched from, one per line (the clean play "
                 "address, each image of a post, a live photo's clip, the cover and music asked for); it "
                 "implies --simulate. The file hosts want an Android phone's user agent and, for an "
                 "address slidesinfo or an --item-source gave, the Referer https://www.douyin.com/ (none "
                 "after item-info or the feed; -v names the source that answered); --referer changes it"_qs,
         .flag = &JobOptions::getUrl,
         .commandLineOnly = true},
        {.longName = u"print"_qs,
         .valueName = u"TEMPLATE"_qs,
         .help = u"print one line per item from TEMPLATE, made of the fields of --name and {duration_ms}, "
                 "{width}, {height}, {rendition} and {link}, as the answer gave them (controls escaped); an "
                 "unknown field is refused (exit 2); it implies --simulate"_qs,
         .read = ReadPrint,
         .commandLineOnly = true},
        SharedOption(u"config"),
        SharedOption(u"ignore-config"),
        SharedOption(u"help"),
        SharedOption(u"version"),
    };
    return rows;
}

// True for a switch that can also be written with --no-, such as --no-verbose. Switches that are
// for the command line only have no such form, as no config file could have turned them on.
// Matching and help both ask here, so the forms that are listed are the ones that are taken.
bool HasNoForm(const OptionRow& row) {
    // A switch named "no-…" is a negation already.
    return row.flag && !row.commandLineOnly && !row.longName.startsWith(u"no-");
}

// Gives the full spelling for messages and help. Since it starts from the row, a user who typed
// --verb=1 is told about --verbose.
QString LongSpelling(const OptionRow& row, bool negated) {
    return (negated ? u"--no-"_qs : u"--"_qs) + row.longName;
}

// Text is local to this source file; this gives option tables elsewhere the same reader.
OptionValueReader TextValue(QString JobOptions::*field) {
    return Text(field);
}

// For a count with both a least and a greatest value. The greatest goes to ParseDecimal and the
// least is checked here; since `max` is an int, the later cast to int loses nothing.
OptionValueReader BoundedCount(int JobOptions::*field, const QString& name, int min, int max) {
    return [field, name, min, max](JobOptions& options, const QString& value, QString* error) {
        const std::optional<qint64> count = ParseDecimal(TrimAsciiSpace(QStringView(value)), max);
        if (!count || *count < min)
            return Fail(error, u"--%1 needs a number from %2 to %3"_qs.arg(name).arg(min).arg(max));
        options.*field = static_cast<int>(*count);
        return true;
    };
}

namespace {

// An option as it was named: the row, and whether through its --no- form.
struct Named {
    // Points into the table that was searched, so that table must stay in place for as long as
    // this is used.
    const OptionRow* row = nullptr;
    bool negated = false;
};

// What a long name (without "--") may name in `table`: the one option spelled so exactly, else every
// option it is a prefix of.
QList<Named> MatchLong(const QList<OptionRow>& table, QStringView name) {
    QList<Named> prefixed;
    for (const OptionRow& row : table) {
        // Each row is tried under its plain name, then under its --no- form where it has one, so
        // both can be cut short in the same way: "no-c" fits --no-cache-dir and --no-cover.
        for (const bool negated : {false, true}) {
            if (negated && !HasNoForm(row))
                continue;
            const QString spelled = negated ? u"no-"_qs + row.longName : row.longName;
            // An exact spelling returns at once and drops the prefixes collected so far. An option
            // whose name begins another option's name thus stays reachable.
            if (spelled == name)
                return {Named{&row, negated}};
            // Every name starts with the empty text, so without the first test a word such as
            // "--=x" would be reported as ambiguous among all options instead of as unknown.
            if (!name.isEmpty() && spelled.startsWith(name))
                prefixed.append(Named{&row, negated});
        }
    }
    // None, one or several: "out" fits --output alone, while "ver" fits --verbose and --version.
    // The callers decide what each case means.
    return prefixed;
}

// The option a long name names; no value when none or several fit, with why in `error` (the candidates,
// when several).
std::optional<Named> FindLong(const QList<OptionRow>& table, QStringView name, QString* error) {
    const QList<Named> prefixed = MatchLong(table, name);
    if (prefixed.size() == 1)
        return prefixed.first();
    if (prefixed.isEmpty()) {
        Fail(error, u"unknown option --%1"_qs.arg(name));
        return std::nullopt;
    }
    QStringList candidates;
    // The candidates are spelled out in full, with their --no- where it applies, so the message
    // for --ver reads "--ver is ambiguous: --verbose, --version".
    for (const Named& each : prefixed)
        candidates.append(LongSpelling(*each.row, each.negated));
    Fail(error, u"--%1 is ambiguous: %2"_qs.arg(name, candidates.join(u", "_qs)));
    return std::nullopt;
}

// Letters are case-sensitive and cannot be negated. Rows without a short name hold a null
// character, and the first test keeps such a row from ever matching.
const OptionRow* FindShort(const QList<OptionRow>& table, QChar name) {
    for (const OptionRow& row : table) {
        if (!row.shortName.isNull() && row.shortName == name)
            return &row;
    }
    return nullptr;
}

// Whether a word after an option that wants a value is rather an option of its own, which the user meant
// to give after a value they forgot: "--json", "--co" and "-qv" are, "-1", "-videos" and "--x" are not.
bool ReadsAsOption(const QList<OptionRow>& table, const QString& word) {
    if (word == u"--")
        return true;
    // Part of a name is enough, and so is an ambiguous one: "--co" fits several options and still
    // counts as an option. What follows a "=" is cut off first, so "--jobs=4" is looked up as
    // "jobs".
    if (word.startsWith(u"--"))
        return !MatchLong(table, word.mid(2).section(u'=', 0, 0)).isEmpty();
    // A lone "-" is a value here, which lets "-a -" name the standard input.
    if (word.size() < 2 || !word.startsWith(u'-'))
        return false;
    // Switches up to the end, or up to one that takes the rest as its value.
    for (qsizetype at = 1; at < word.size(); ++at) {
        // "-videos" shows why the whole word is walked: v is a switch, but i is no option, so the
        // word is taken as a value. "-oDIR" is settled at its first letter, since the rest belongs
        // to -o.
        const OptionRow* row = FindShort(table, word[at]);
        if (!row)
            return false;
        if (!row->flag)
            return true;
    }
    return true;
}

// Reads the words of one source, the command line or a line of the config file, into the options.
class WordReader {
public:
    // The table, the rules and the options are held by reference, so they must outlive the reader.
    // A new reader starts with options not ended and no lists given.
    WordReader(const QList<OptionRow>& table, const ParseRules& rules, JobOptions& options, bool inConfigFile)
        : m_table(table), m_rules(rules), m_options(options), m_inConfigFile(inConfigFile) {}

    // Stops at the first word it cannot use. The words before it have already been applied, so
    // after a failure the options are only partly filled.
    bool Read(const QStringList& words, QString* error);

private:
    // `i` is the index of the current word and is moved on when the option takes the next word as
    // its value, so that Read does not see that word again.
    bool ReadLong(const QStringList& words, qsizetype& i, QString* error);
    bool ReadShort(const QStringList& words, qsizetype& i, QString* error);
    // Applies the option; `value` is the one given with it ("=DIR", "-oDIR"), else the next word is taken.
    bool Apply(const Named& named, const QString& spelling, std::optional<QString> value,
               const QStringList& words, qsizetype& i, QString* error);

    const QList<OptionRow>& m_table;
    const ParseRules& m_rules;
    JobOptions& m_options;
    bool m_inConfigFile;
    // Set by "--"; from then on every word is an input, whatever it starts with.
    bool m_optionsEnded = false;
    QSet<const OptionRow*> m_listsGiven; // list options this source has given, which replaced the file's
};

bool WordReader::Read(const QStringList& words, QString* error) {
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The tests run in this order for a reason: an input is settled first, so a second "--" is
        // taken as an input, and "--" is settled before ReadLong, which would look for an option
        // with an empty name.
        const QString& word = words[i];
        // "-" alone is no option; as an input it holds no address and is reported as such.
        if (m_optionsEnded || !word.startsWith(u'-') || word.size() == 1) {
            if (m_inConfigFile)
                return Fail(error,
                            u"a link or share text cannot be given in the config file (\"%1\"); %2"_qs.arg(
                                word, m_rules.linkGoesTo));
            m_options.inputs.append(word);
            continue;
        }
        if (word == u"--") {
            if (m_inConfigFile)
                return Fail(error, u"-- cannot be given in the config file: it holds options only"_qs);
            m_optionsEnded = true;
            continue;
        }
        if (!(word.startsWith(u"--") ? ReadLong(words, i, error) : ReadShort(words, i, error)))
            return false;
    }
    return true;
}

bool WordReader::ReadLong(const QStringList& words, qsizetype& i, QString* error) {
    const QString& word = words[i];
    // Only the first "=" splits the word, so a value may hold more of them, as an address with a
    // query does.
    const qsizetype equals = word.indexOf(u'=');
    // In "--jobs=4" the "=" is at index 6, so four characters from index 2 give "jobs". A length
    // of -1 takes everything to the end.
    const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
    const std::optional<Named> named = FindLong(m_table, name, error);
    if (!named)
        return false;
    // Kept apart from an empty string on purpose: "--proxy=" gives an empty value, while "--proxy"
    // gives none and lets Apply take the next word.
    std::optional<QString> value;
    if (equals >= 0)
        value = word.mid(equals + 1);
    return Apply(*named, LongSpelling(*named->row, named->negated), value, words, i, error);
}

bool WordReader::ReadShort(const QStringList& words, qsizetype& i, QString* error) {
    const QString word = words[i];
    // "-qv" are two switches; "-qoDIR" two switches and a value: the letters after one that takes a value
    // are that value.
    for (qsizetype at = 1; at < word.size(); ++at) {
        const OptionRow* row = FindShort(m_table, word[at]);
        if (!row)
            return Fail(error, word.size() > 2 ? u"unknown option -%1 (in %2)"_qs.arg(word[at]).arg(word)
                                               : u"unknown option %1"_qs.arg(word));
        const QString spelling = u"-"_qs + word[at];
        // The first letter that wants a value ends the bundle. In "-qoDIR" the value is "DIR"; in
        // "-qo" nothing is left, so Apply takes the next word. A "=" has no meaning here: "-o=DIR"
        // gives the value "=DIR".
        if (!row->flag) {
            std::optional<QString> value;
            if (at + 1 < word.size())
                value = word.mid(at + 1);
            return Apply(Named{row, false}, spelling, value, words, i, error);
        }
        // A switch in a bundle gets no value, so the letters after it are read as further options.
        if (!Apply(Named{row, false}, spelling, std::nullopt, words, i, error))
            return false;
    }
    return true;
}

// The one place where an option changes the JobOptions, for long and short names and for both
// sources. Whether the option may stand in this source is asked before anything else, so no value
// is taken for an option that is refused anyway.
bool WordReader::Apply(const Named& named, const QString& spelling, std::optional<QString> value,
                       const QStringList& words, qsizetype& i, QString* error) {
    const OptionRow& row = *named.row;
    if (m_inConfigFile && row.commandLineOnly)
        return Fail(error, u"%1 cannot be given in the config file"_qs.arg(spelling));
    // A switch is set to true, or to false through its --no- form; that is how --no-verbose on the
    // command line undoes a "verbose" from the config file. A value such as --json=1 is an error,
    // not ignored.
    if (row.flag) {
        if (value)
            return Fail(error, u"%1 takes no value"_qs.arg(spelling));
        m_options.*row.flag = !named.negated;
        return true;
    }
    // A following word that reads as an option is not taken: "--output --json" reports the missing
    // value instead of making a folder called "--json". To pass such a text, attach it:
    // --output=--json.
    if (!value) {
        if (i + 1 >= words.size() || ReadsAsOption(m_table, words[i + 1]))
            return Fail(error, u"%1 needs a value"_qs.arg(spelling));
        // Moves the caller's index as well, which marks the word as used.
        value = words[++i];
    }
    // Catches both ways to give nothing, "--output=" and an empty next word. Only rows that set
    // emptyAllowed let it through.
    if (value->isEmpty() && !row.emptyAllowed)
        return Fail(error, u"%1 needs a value"_qs.arg(spelling));
    if (row.list) {
        // The first of a list on the command line sets aside what the config file listed.
        if (!m_inConfigFile && !m_listsGiven.contains(&row)) {
            (m_options.*row.list).clear();
            // Remembers the row, so that only the first use clears the list. With "z" in the
            // config file, "-a x -a y" ends as x and y. Lines of the file itself never clear; they
            // add to each other.
            m_listsGiven.insert(&row);
        }
        (m_options.*row.list).append(*value);
        return true;
    }
    // Only rows with neither flag nor list get here, and their reader alone decides whether the
    // value is good.
    return row.read(m_options, *value, error);
}

// What no single option can tell, in both programs: options that exclude each other. Then, but for
// --help and --version, the program's own rules.
bool CheckTogether(const JobOptions& options, const ParseRules& rules, QString* error) {
    // The values of the config file and the command line are judged together here, so an
    // --item-source in the file also clashes with an --api-endpoint on the command line.
    if (!options.itemSources.isEmpty() && !options.endpoint.isEmpty())
        return Fail(error, u"--item-source replaces the built-in sources, --api-endpoint moves them: give "
                           "one of the two"_qs);
    if (!options.configFile.isEmpty() && options.ignoreConfig)
        return Fail(error,
                    u"--config names a config file, --ignore-config reads none: give one of the two"_qs);
    // Equal values pass. The maximum is compared only when it was given.
    if (options.maxSleepIntervalMs && *options.maxSleepIntervalMs < options.sleepIntervalMs)
        return Fail(error, u"--max-sleep-interval is shorter than --sleep-interval"_qs);
    // Help and version need no link, so the program's own rules must not stop them; the exclusions
    // above apply to them all the same.
    if (options.help || options.version || !rules.checkTogether)
        return true;
    return rules.checkTogether(options, error);
}

// mirelo-cli needs something to do: links, a batch file, or the cache to empty.
bool CheckCliTogether(const JobOptions& options, QString* error) {
    // Comes before the general test for links, so that --check-sources without a link gets the
    // message about itself.
    if (options.checkSources && (options.inputs.size() != 1 || !options.batchFiles.isEmpty()))
        return Fail(error, u"--check-sources takes one link"_qs);
    if (options.inputs.isEmpty() && options.batchFiles.isEmpty() && !options.rmCacheDir)
        return Fail(error, u"no link given"_qs);
    return true;
}

} // namespace

OptionsParseResult ParseArguments(const QList<OptionRow>& table, const QStringList& arguments,
                                  const ConfigLoader& loadConfig, const ParseRules& rules) {
    // The options are filled even when the result is an error, but then only in part, so a caller
    // must look at `error` before it uses them.
    OptionsParseResult result;
    // Fails with the wish to point the user to --help. It returns a copy of the result, so the
    // error text has to be set before it is called, which each use does.
    const auto usageError = [&] {
        result.tryHelp = true;
        return result;
    };
    // Reads the command line alone into `options`: true, or false with why in `error`.
    const auto readCommandLine = [&](JobOptions& options, QString* error) {
        return WordReader(table, rules, options, false).Read(arguments, error);
    };
    // This first pass has two uses: it finds mistakes on the command line before any file is
    // touched, and it tells the loader what it needs to know, such as the file named with
    // --config.
    if (!readCommandLine(result.options, &result.error))
        return usageError();
    // --help and --version answer whatever the config file holds, even when it cannot be read.
    if (!loadConfig || result.options.help || result.options.version)
        return CheckTogether(result.options, rules, &result.error) ? result : usageError();

    // The loader gets the options of the first pass, as the merged ones do not exist yet.
    const std::optional<ConfigFile> config = loadConfig(result.options, &result.error);
    if (!config)
        return result; // the file could not be read: the error says why, --help would not
    // Starts from the defaults, not from the first pass: the file's values must be laid down
    // before the command line's, or the file would win.
    JobOptions merged;
    for (const ConfigLine& line : config->lines) {
        // A new reader for each line, so nothing carries over from one line to the next but the
        // options themselves.
        WordReader reader(table, rules, merged, true);
        if (QString why; !reader.Read(line.words, &why)) {
            // The message begins with the file's path and line number, so the user can tell it
            // from a mistake on the command line.
            result.error = u"%1:%2: %3"_qs.arg(config->path).arg(line.number).arg(why);
            return usageError();
        }
    }
    // The command line again, over the file: it read without error above.
    readCommandLine(merged, &result.error);
    // The merged options replace those of the first pass and are not added to them. Both passes
    // collected the links, and this way each link stands once.
    result.options = std::move(merged);
    return CheckTogether(result.options, rules, &result.error) ? result : usageError();
}

// Adds what is particular to mirelo-cli: its table, its advice on where a link belongs and its
// rule that there must be something to do.
CliParseResult ParseCliArguments(const QStringList& arguments, const ConfigLoader& loadConfig) {
    const ParseRules rules{
        .linkGoesTo = u"give it on the command line or in a batch file (-a)"_qs,
        .checkTogether = CheckCliTogether,
    };
    return ParseArguments(CliOptionTable(), arguments, loadConfig, rules);
}

namespace {

constexpr qsizetype HelpWidth = 79;  // a line of --help fits an 80-column terminal
constexpr qsizetype HelpColumn = 25; // where an option's description starts

QString OptionHelp(const OptionRow& row) {
    // Both starts are eight characters wide, so the long names line up whether or not there is a
    // short one.
    QString spelling = row.shortName.isNull() ? u"      --"_qs : u"  -%1, --"_qs.arg(row.shortName);
    spelling += row.longName;
    if (!row.valueName.isEmpty())
        spelling += u' ' + row.valueName;
    // A spelling too long for its column has the description start on the next line.
    if (spelling.size() > HelpColumn - 1)
        return spelling + u'\n' + WrappedHelp(QString(HelpColumn, u' '), HelpColumn, row.help);
    // "  -o, --output DIR" is 18 characters and is padded to 25. The limit of 24 leaves at least
    // one space before the description; "      --max-sleep-interval S" has 28, so its description
    // begins on the next line.
    return WrappedHelp(spelling.leftJustified(HelpColumn), HelpColumn, row.help);
}

} // namespace

// Fills lines word by word. `first` starts the first line and must already carry its own padding,
// since no space is put before the first word. Runs of spaces in the text shrink to one.
QString WrappedHelp(const QString& first, qsizetype indent, const QString& text) {
    QString lines;
    QString line = first;
    bool lineHasWords = false;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // A line may reach the full width of 79. A word is only moved down when the line already
        // has one, so a word too long for the width stands whole on its own line instead of
        // causing empty ones.
        if (lineHasWords && line.size() + 1 + word.size() > HelpWidth) {
            lines += line + u'\n';
            line = QString(indent, u' ');
            lineHasWords = false;
        }
        if (lineHasWords)
            line += u' ';
        line += word;
        lineHasWords = true;
    }
    // The last line is added here, so the result ends with a line break even for an empty text,
    // and callers can join such blocks directly.
    return lines + line + u'\n';
}

QString OptionsHelp(const QList<OptionRow>& table) {
    QString text;
    for (const OptionRow& row : table)
        text += OptionHelp(row);
    return text;
}

// Both lists of options are gathered from the table, so a new switch, or one that is for the
// command line only, shows up here by itself. `cannotStand` names something that is no option,
// such as the links, and comes first in its list; when empty it is left out.
QString ConfigFileHelp(const QList<OptionRow>& table, const QString& place, const QString& lists,
                       const QString& cannotStand) {
    QStringList noForms;
    QStringList commandLineOnly = cannotStand.isEmpty() ? QStringList() : QStringList{cannotStand};
    for (const OptionRow& row : table) {
        if (HasNoForm(row))
            noForms.append(LongSpelling(row, true));
        if (row.commandLineOnly)
            commandLineOnly.append(LongSpelling(row, false));
    }
    // The place markers are filled in the opening text alone, before the option names are joined
    // on. No indent and an empty start make this a plain paragraph.
    return WrappedHelp({}, 0,
                       u"Options are read first from the config file, %1 (or --config FILE), then from the "
                       "command line, which wins: a value given in both is the command line's, and %2 given "
                       "there replaces the file's list. The file holds options as the command line does, one "
                       "or more a line, with # comments and the shell's quotes ('...', \"...\", \\); nothing "
                       "is expanded but a leading ~/. "_qs.arg(place, lists) +
                           commandLineOnly.join(u", "_qs) +
                           u" cannot stand in it. Each switch has a --no- form that undoes it: "_qs +
                           noForms.join(u", "_qs) + u"."_qs);
}

QString ExitStatusHelp(const QList<std::pair<QString, QString>>& statuses) {
    // Two spaces, a code of up to three digits and two spaces of gap: "  130" is 5 characters,
    // padded to 7.
    constexpr qsizetype StatusColumn = 7;
    QString text = u"\nExit status:\n"_qs;
    for (const auto& [code, meaning] : statuses)
        text += WrappedHelp((u"  "_qs + code).leftJustified(StatusColumn), StatusColumn, meaning);
    return text;
}

// Puts the help together in the order it is read: usage, options, how to write them, the config
// file, output and exit status. The option lines come from the table, but the paragraphs are
// written by hand and need care when behaviour they describe changes.
QString CliHelpText() {
    QString text = u"Usage: mirelo-cli [options] LINK_OR_SHARE_TEXT...\n"_qs;
    text +=
        WrappedHelp({}, 0,
                    u"Downloads the watermark-free video behind each share link, or the images of an image "
                    "post (NAME_01.jpg, NAME_02.webp, ...; a live photo's clip as NAME_01.mp4), up to --jobs "
                    "at a time. Each argument is a link or the whole share text copied from the phone app; "
                    "the first http(s) address in it is used, and a warning says when it holds more."_qs);
    text += u'\n';
    text += OptionsHelp(CliOptionTable());
    // "--" has no row in the table, because WordReader::Read handles it itself, so its line is
    // added by hand in the same columns as the options.
    text += WrappedHelp(u"      --"_qs.leftJustified(HelpColumn), HelpColumn,
                        u"what follows is a link or share text, even if it starts with -"_qs);
    text += u'\n';
    text +=
        WrappedHelp({}, 0,
                    u"Switches bundle (-qv), a value may be attached (-j4, --jobs=4) or follow as the next "
                    "argument even when it starts with -, and a long option may be cut short while it "
                    "names one option (--out DIR)."_qs);
    text += u'\n';
    // The table is the one ParseCliArguments reads with, so what this paragraph says about config
    // files matches what the parser takes.
    text += ConfigFileHelp(CliOptionTable(), u"${XDG_CONFIG_HOME:-~/.config}/mirelo/config"_qs,
                           u"-a or --item-source"_qs, u"Links"_qs);
    text += u'\n';
    text += WrappedHelp(
        {}, 0,
        u"Without --json, stdout gets the path of each saved or kept video, image and clip, one "
        "per line, in the order of the links; the extras (info JSON, cover, music) are not "
        "listed. Progress, failures and a closing summary go to stderr, and so does a warning "
        "for an extra left out (a field the answer lacks, a cover or music download that "
        "failed), which leaves the item a success. A failure names the link, the step that "
        "failed (share link, item id, item-info answer, status code N, no item, rate limit, no play "
        "address, video name, download, save) and the reason; when the item sources refuse, the "
        "reason says what each one answered. A rate limit's Retry-After of up to 60 s is waited "
        "out, as often as --retries says, the wait shown in the progress line."_qs);
    // The codes are passed as text because they are only printed here; nothing in this function
    // sets the program's exit status.
    text += ExitStatusHelp({
        {u"0"_qs, u"every link was saved, its file was there already, or its id was in the archive"_qs},
        {u"1"_qs, u"at least one link failed (the others were still tried), the archive could not be "
                  "written to, or stdout could not be written"_qs},
        {u"2"_qs, u"usage error: a bad option or value (in the config file too), a folder that cannot be "
                  "used, a batch, config, CA or cookies file that cannot be read or an archive that cannot "
                  "be read or written (nothing is run, nothing is made), or a link without an http(s) "
                  "address (reported; the other links still run); wins over 1"_qs},
        {u"130"_qs, u"interrupted (Ctrl-C; 129 for SIGHUP, 143 for SIGTERM): the running downloads stop, "
                    "nothing stands under their names, each leaves only its hidden part file "
                    "(.NAME.mp4.part), which the next run for that name goes on with (the summary and "
                    "--json call those links interrupted); the links not yet started are not tried (the "
                    "summary counts them)"_qs},
    });
    return text;
}

} // namespace mirelo
