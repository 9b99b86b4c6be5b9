/*
 * Turns the program's arguments into a CliOptions plus one error text, and holds the text of
 * --help. A static table ties the spellings of an option to a small function that stores its
 * value; the parser looks an argument up there, finds out where the value comes from and calls
 * that function. The functions cannot report an error themselves: an unreadable size, job count or
 * format leaves a marker (-1, 0 or an unset optional) in the options, and checks after the loop
 * turn it into a message. A marker must therefore differ from every valid value and from the
 * field's default. Parsing stops at the first error, which leaves the options read so far beside
 * it in the result.
 */
#include "cli/CliOptions.h"

#include "cli/NameTemplate.h"
#include "text/TextRules.h"

#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace mirelo {

namespace {

// "1048576", "512M", "4G": a count of bytes, with K, M or G for binary multiples. -1 when it is none.
qint64 ParseByteCount(const QString& text) {
    // 1 also stands for "no suffix seen", which the test before the chop relies on.
    qint64 factor = 1;
    QStringView digits(text);
    // back() needs at least one character, so an empty text skips the suffix step.
    if (!digits.isEmpty()) {
        // Upper-casing makes "512m" the same as "512M".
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
        // Only a recognised suffix is cut off. With "512X" the X stays among the digits and is
        // left to ParseDecimal.
        if (factor != 1)
            digits.chop(1);
    }
    // The digits times the factor must fit in 64 bits.
    const std::optional<qint64> value = ParseDecimal(digits, std::numeric_limits<qint64>::max() / factor);
    // "4G" gives 4 * 1073741824 = 4294967296. With G the digits may go up to 8589934591, the
    // largest count whose product still fits. A typed "0" becomes -1, not 0, because a 0 in the
    // options means that no limit was given and the default applies.
    return value && *value > 0 ? *value * factor : -1;
}

// -j's count. White space around it and a "+" before it are taken, as QString::toInt() takes them.
int ParseJobs(const QString& text) {
    // The trim comes before the test for "+", so " +4 " is first "+4" and then "4".
    QStringView digits = TrimAsciiSpace(QStringView(text));
    // One "+" is dropped at most; "++4" goes on as "+4".
    if (digits.startsWith(u'+'))
        digits = digits.sliced(1);
    // MaxJobs is handed over as the upper bound, so the value is small enough for the cast to int
    // below.
    const std::optional<qint64> jobs = ParseDecimal(digits, MaxJobs);
    // 0 is the marker for a value that is no count from 1 to MaxJobs: "0" and "9" both end here as
    // 0, and ParseCliArguments reports them. It can't be mistaken for the default, which is 1.
    return jobs && *jobs >= 1 ? static_cast<int>(*jobs) : 0;
}

// -f's names, as --help, the manual page and the completions spell them.
constexpr std::pair<QStringView, RenditionChoice> FormatNames[] = {
    {u"play", RenditionChoice::Play},
    {u"best", RenditionChoice::Best},
    {u"h264", RenditionChoice::H264},
};

// Matches the whole name with its case, so "best" is found and "Best" is not.
std::optional<RenditionChoice> ParseFormat(const QString& text) {
    for (const auto& [name, choice] : FormatNames) {
        if (text == name)
            return choice;
    }
    // The unset result replaces the default Play in the options, which is how the parser can tell
    // a bad name from an option that was not given.
    return std::nullopt;
}

// One row of the option table: how the option is spelled, whether it needs a value and what it
// does to the options. The row's order of fields matters, since the table fills them by position.
struct OptionSpec {
    QString longName; // without "--"
    QChar shortName;  // null when there is none
    // Decides whether the following argument may be consumed, and whether letters after a short
    // name are a value ("-oDIR") or make the argument unknown.
    bool takesValue;
    // Gets an empty string when the option takes no value. It returns nothing, so a converter
    // called here has to leave its failure in the field it sets.
    std::function<void(CliOptions&, const QString&)> apply;
    // False by default, so only the rows that accept an empty value spell it out.
    bool emptyAllowed = false; // the empty value means something ("--referer ''", "--proxy ''": none)
};

// The table is built on the first call and lives until the program ends, so the pointers FindLong
// and FindShort return stay valid. Rows that assign let the last use win: "-j 0 -j 4" ends as 4
// and passes, as the checks run after all arguments are read. Rows that append (batch-file,
// item-source) keep each use in order.
const QList<OptionSpec>& Specs() {
    static const QList<OptionSpec> specs = {
        {u"output"_qs, u'o', true, [](CliOptions& o, const QString& v) { o.outputDir = v; }},
        {u"batch-file"_qs, u'a', true, [](CliOptions& o, const QString& v) { o.batchFiles.append(v); }},
        {u"jobs"_qs, u'j', true, [](CliOptions& o, const QString& v) { o.jobs = ParseJobs(v); }},
        {u"name"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.nameTemplate = v; }},
        {u"archive"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.archive = v; }},
        {u"api-endpoint"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.endpoint = v; }},
        {u"ca-file"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.caFile = v; }},
        {u"item-source"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.itemSources.append(v); }},
        {u"user-agent"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.userAgent = v; }},
        {u"referer"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.referer = v; }, true},
        {u"cookies"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.cookiesFile = v; }},
        {u"max-size"_qs, QChar(), true,
         [](CliOptions& o, const QString& v) { o.maxVideoBytes = ParseByteCount(v); }},
        {u"max-image-size"_qs, QChar(), true,
         [](CliOptions& o, const QString& v) { o.maxImageBytes = ParseByteCount(v); }},
        {u"max-music-size"_qs, QChar(), true,
         [](CliOptions& o, const QString& v) { o.maxMusicBytes = ParseByteCount(v); }},
        {u"format"_qs, u'f', true, [](CliOptions& o, const QString& v) { o.format = ParseFormat(v); }},
        {u"write-info-json"_qs, QChar(), false,
         [](CliOptions& o, const QString&) { o.writeInfoJson = true; }},
        {u"cover"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.cover = true; }},
        {u"music"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.music = true; }},
        {u"open"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.open = true; }},
        {u"overwrite"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.overwrite = true; }},
        {u"verbose"_qs, u'v', false, [](CliOptions& o, const QString&) { o.verbose = true; }},
        {u"json"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.json = true; }},
        {u"quiet"_qs, u'q', false, [](CliOptions& o, const QString&) { o.quiet = true; }},
        {u"proxy"_qs, QChar(), true, [](CliOptions& o, const QString& v) { o.proxy = v; }, true},
        {u"check-sources"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.checkSources = true; }},
        {u"no-cache-dir"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.noCacheDir = true; }},
        {u"rm-cache-dir"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.rmCacheDir = true; }},
        {u"help"_qs, u'h', false, [](CliOptions& o, const QString&) { o.help = true; }},
        {u"version"_qs, QChar(), false, [](CliOptions& o, const QString&) { o.version = true; }},
    };
    return specs;
}

// Compares the full name without its dashes; a shortened "--out" does not find "output". The
// result points into the table and is null when no row matches.
const OptionSpec* FindLong(QStringView name) {
    for (const OptionSpec& entry : Specs()) {
        if (entry.longName == name)
            return &entry;
    }
    return nullptr;
}

// Finds a row by its one letter, with case: "-v" is verbose, "-V" is not.
const OptionSpec* FindShort(QChar name) {
    for (const OptionSpec& entry : Specs()) {
        // Rows without a short name hold a null character. Without the first test, an argument
        // whose second character is null would match the first such row.
        if (!entry.shortName.isNull() && entry.shortName == name)
            return &entry;
    }
    return nullptr;
}

// Names the option in messages the way the user wrote it, "-j" or "--jobs". The short form is
// asked for only after FindShort matched, so shortName is not null then.
QString Spelling(const OptionSpec& entry, bool asLong) {
    return asLong ? u"--"_qs + entry.longName : u"-"_qs + entry.shortName;
}

} // namespace

// Works in two passes: the loop reads arguments and stops at an unknown option or a missing or
// surplus value, then the checks look at the finished options in a fixed order. The first failing
// check decides the message, wherever its option stood. --help and --version do not end the
// reading or skip the value checks; they only lift the demands for a link.
CliParseResult ParseCliArguments(const QStringList& arguments) {
    CliParseResult result;
    // A reference into the result, so whatever is stored here is returned without a further copy
    // step, on the error paths too.
    CliOptions& options = result.options;
    // Once set it stays set: from then on each argument is an input, a second "--" included.
    bool optionsEnded = false;
    // The index is needed because a separate value is consumed inside the body by moving it on.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // "-" alone is no option; as an input it holds no address and is reported as such.
        if (optionsEnded || !argument.startsWith(u'-') || argument.size() == 1) {
            // Inputs keep the order of the command line, also when options stand between them.
            options.inputs.append(argument);
            continue;
        }
        // Must come before the lookup, where "--" would count as a long option with an empty name
        // and be reported as unknown.
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }

        const bool isLong = argument.startsWith(u"--");
        const OptionSpec* entry = nullptr;
        QString value;
        bool valueAttached = false;
        if (isLong) {
            // The first "=" splits, so a value may hold more of them: in "--proxy=a=b" it is at 7,
            // the name is the 5 characters from 2 on, "proxy", and the value is "a=b".
            const qsizetype equals = argument.indexOf(u'=');
            // A length of -1 takes the rest of the argument when there is no "=".
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            entry = FindLong(name);
            // The flag is kept apart from the value because "--referer=" attaches an empty one.
            // Judged by emptiness alone, it would swallow the next argument.
            if (equals >= 0) {
                value = argument.mid(equals + 1);
                valueAttached = true;
            }
        } else {
            // A second character exists here: an empty argument and a lone "-" were already taken
            // as inputs.
            entry = FindShort(argument[1]);
            // Only an option with a value may carry more letters: "-oDIR".
            if (entry && argument.size() > 2) {
                if (entry->takesValue) {
                    // Everything after the letter is the value: "-j4" gives "4", while "-j=4"
                    // gives "=4", with its sign.
                    value = argument.mid(2);
                    valueAttached = true;
                } else {
                    // Flags cannot be bundled: "-qv" finds quiet, is dropped here and is reported
                    // whole as an unknown option.
                    entry = nullptr;
                }
            }
        }
        if (!entry) {
            // A long option is shown up to its "=", so "--foo=bar" is reported as "--foo".
            const QString shown = isLong ? argument.section(u'=', 0, 0) : argument;
            result.error = u"unknown option %1"_qs.arg(shown);
            return result;
        }

        const QString spelling = Spelling(*entry, isLong);
        if (!entry->takesValue) {
            // Only a long option such as "--json=1" gets here with a value; a short flag with more
            // letters has lost its entry above.
            if (valueAttached) {
                result.error = u"%1 takes no value"_qs.arg(spelling);
                return result;
            }
            entry->apply(options, QString());
            continue;
        }
        if (!valueAttached) {
            // A lone "-" passes as a separate value, which "-a -" needs to name standard input.
            if (i + 1 >= arguments.size() ||
                (arguments[i + 1].startsWith(u'-') && arguments[i + 1].size() > 1)) {
                result.error = u"%1 needs a value"_qs.arg(spelling);
                return result;
            }
            // Moving the index on keeps the loop from reading the value again as an input.
            value = arguments[++i];
        }
        // Covers both "--output=" and "--output ''". Stored, an empty text would look the same as
        // an option never given.
        if (value.isEmpty() && !entry->emptyAllowed) {
            result.error = u"%1 needs a value"_qs.arg(spelling);
            return result;
        }
        entry->apply(options, value);
    }
    // Goes through the limits in this order, not in that of the command line. 0 passes, as it
    // means the option was not used.
    for (const auto& [name, bytes] : {std::pair{u"--max-size"_qs, options.maxVideoBytes},
                                      std::pair{u"--max-image-size"_qs, options.maxImageBytes},
                                      std::pair{u"--max-music-size"_qs, options.maxMusicBytes}}) {
        if (bytes < 0) {
            result.error = u"%1 needs a number of bytes above 0 (K, M or G may follow)"_qs.arg(name);
            return result;
        }
    }
    // The field starts as Play, so it is unset only after ParseFormat refused a name.
    if (!options.format) {
        result.error = u"--format takes play, best or h264"_qs;
        return result;
    }
    // Catches the marker from ParseJobs; the limit in the message follows MaxJobs.
    if (options.jobs == 0) {
        result.error = u"--jobs needs a number from 1 to %1"_qs.arg(MaxJobs);
        return result;
    }
    // Parsed here only to get the error text before anything runs; the parsed template is not
    // kept, and CliRunner parses its own. An empty template means the default name and is not
    // checked.
    if (QString nameError;
        !options.nameTemplate.isEmpty() && !NameTemplate::Parse(options.nameTemplate, &nameError)) {
        result.error = u"--name: "_qs + nameError;
        return result;
    }
    // Compares what was stored, so the order of the two options does not matter.
    if (!options.itemSources.isEmpty() && !options.endpoint.isEmpty()) {
        result.error =
            u"--item-source replaces the built-in sources, --api-endpoint moves them: give one of the two"_qs;
        return result;
    }
    // Each goes into a request line or header as it stands.
    for (const auto& [name, value] : {std::pair{u"--user-agent"_qs, options.userAgent},
                                      std::pair{u"--referer"_qs, options.referer.value_or(QString())}}) {
        // An unset referer is checked as an empty text and so passes. The message names the option
        // without repeating its value.
        if (HasControlCharacter(value)) {
            result.error = u"%1 holds a control character"_qs.arg(name);
            return result;
        }
    }
    // Exactly one input is wanted and no batch file, since the number of links in a file is not
    // known here. With no input at all, this message comes instead of "no link given".
    if (options.checkSources && (options.inputs.size() != 1 || !options.batchFiles.isEmpty()) &&
        !options.help && !options.version) {
        result.error = u"--check-sources takes one link"_qs;
        return result;
    }
    // A batch file counts as a source of links even though it has not been read yet.
    // --rm-cache-dir may stand alone because emptying the cache needs no link.
    if (options.inputs.isEmpty() && options.batchFiles.isEmpty() && !options.help && !options.version &&
        !options.rmCacheDir)
        result.error = u"no link given"_qs;
    // An empty error is the sign of success; the caller must look at it before using the options.
    return result;
}

// Plain text, not built from the table: a new or changed option in Specs() has to be written here
// as well. Limits are spelled out too, such as "1 to 8" for MaxJobs, and do not follow the
// constant.
QString CliHelpText() {
    return u"Usage: mirelo-cli [options] LINK_OR_SHARE_TEXT...\n"
           "Downloads the watermark-free video behind each share link, or the images of an\n"
           "image post (NAME_01.jpg, NAME_02.webp, ...; a live photo's clip as NAME_01.mp4),\n"
           "up to --jobs at a time. Each argument is a link or the whole share text copied\n"
           "from the phone app; the first http(s) address in it is used.\n"
           "\n"
           "  -o, --output DIR       folder for the videos (default: the current directory;\n"
           "                         made when missing)\n"
           "  -a, --batch-file FILE  links or share texts, one per line, after those given as\n"
           "                         arguments (- reads standard input; blank lines and lines\n"
           "                         starting with # are skipped)\n"
           "  -j, --jobs N           download up to N links at a time (1 to 8; default 1)\n"
           "      --name TEMPLATE    file name without .mp4 (a post's images add _01.jpg, ...),\n"
           "                         from {id}, {desc}, {author} and {date} (YYYY-MM-DD);\n"
           "                         default {id}. When another item's file has the name, or\n"
           "                         another link of the run took it, the video is saved as\n"
           "                         \"NAME [ID].mp4\"\n"
           "      --archive FILE     skip ids listed in FILE (reported \"archived\") and add the id\n"
           "                         of each saved or kept item to it, after all of its files\n"
           "      --api-endpoint URL item-info address prefix (default: the built-in one); the\n"
           "                         other built-in sources, slidesinfo and the app's feed,\n"
           "                         are asked on its host\n"
           "      --item-source TEMPLATE\n"
           "                         ask this address for the item instead of the built-in\n"
           "                         sources ({id} marks where the item id goes, else it is\n"
           "                         appended); may be given again: tried in order, the next\n"
           "                         only when one refuses; not with --api-endpoint\n"
           "      --user-agent UA    user agent for --item-source requests, slidesinfo and the\n"
           "                         feed (default: an iPhone's Safari; the feed: an Android\n"
           "                         phone's)\n"
           "      --check-sources    ask every item source for the one link's item, whatever\n"
           "                         its standing, and print what each answered and how long\n"
           "                         it took; exit 0 when one holds the item, else 1\n"
           "      --no-cache-dir     neither read nor write the cache of the sources that\n"
           "                         refuse everyone (${XDG_CACHE_HOME:-~/.cache}/mirelo/sources,\n"
           "                         each asked last for 24 h)\n"
           "      --rm-cache-dir     empty that cache first; without a link, do only that\n"
           "      --referer URL      Referer sent on every download ('' sends none; default:\n"
           "                         https://www.douyin.com/ after a source that asks for it)\n"
           "      --cookies FILE     cookies from a Netscape cookies.txt (as browsers' export\n"
           "                         add-ons and curl write it), sent where they match; never\n"
           "                         written or printed\n"
           "      --ca-file FILE     extra trusted root certificates (PEM) for HTTPS\n"
           "      --max-size BYTES   refuse a video larger than this (K, M or G may follow;\n"
           "                         default: 4G)\n"
           "      --max-image-size BYTES\n"
           "                         the same for an image or a cover (default: 64M)\n"
           "      --max-music-size BYTES\n"
           "                         the same for the music (default: 256M)\n"
           "  -f, --format FORMAT    which rendition of a video: play (default: the answer's\n"
           "                         play address, rewritten to the clean 1080p file), best\n"
           "                         (the largest picture, then frame rate, then bit rate;\n"
           "                         never bytevc2) or h264 (the same without H.265); one that\n"
           "                         answers 4xx gives way to the next, the last to play\n"
           "      --write-info-json  save the item as the service sent it, as NAME.info.json;\n"
           "                         a file that cannot be written fails the item\n"
           "      --cover            save the item's cover as NAME.cover.jpg (the extension\n"
           "                         from its bytes)\n"
           "      --music            save the item's music as NAME.music.mp3 or .m4a\n"
           "      --open             open each saved video, or the first image of each saved\n"
           "                         post, with the desktop's default program\n"
           "      --overwrite        replace the item's own file (default: keep it, report\n"
           "                         \"exists\", count it as done); another item's is never\n"
           "                         replaced\n"
           "      --proxy URL        send every request through this proxy ('' for none); by\n"
           "                         default http_proxy, https_proxy, ALL_PROXY and NO_PROXY\n"
           "                         are honoured as curl honours them\n"
           "  -q, --quiet            no progress and no line per link on stderr; failures,\n"
           "                         warnings and the summary still come, stdout is unchanged\n"
           "  -v, --verbose          print the job's log lines to stderr\n"
           "      --json             one JSON object per link on stdout: link, id, kind (video,\n"
           "                         images; empty when the answer was not read), file (the\n"
           "                         first), files (every file of the item, extras included),\n"
           "                         bytes (over all files), outcome (saved, exists, archived,\n"
           "                         failed, usage), step, reason\n"
           "      --                 what follows is a link or share text, even if it starts with -\n"
           "  -h, --help             show this text\n"
           "      --version          show the version\n"
           "\n"
           "Without --json, stdout gets the path of each saved or kept video, image and clip,\n"
           "one per line, in the order of the links; the extras (info JSON, cover, music) are\n"
           "not listed. Progress, failures and a closing summary go to stderr, and so does a\n"
           "warning for an extra left out (a field the answer lacks, a cover or music download\n"
           "that failed), which leaves the item a success. A failure names the link, the step\n"
           "that failed (share link, item id, item-info answer, status code N, no item, rate\n"
           "limit, no play address, video name, download, save) and the reason; when the item\n"
           "sources refuse, the reason says what each one answered. A rate limit's Retry-After\n"
           "of up to 60 s is waited out once, the wait shown in the progress line.\n"
           "\n"
           "Exit status:\n"
           "  0    every link was saved, its file was there already, or its id was in the archive\n"
           "  1    at least one link failed (the others were still tried), the archive could\n"
           "       not be written to, or stdout could not be written\n"
           "  2    usage error: a bad option or value, a folder that cannot be used, a batch file\n"
           "       that cannot be read or an archive that cannot be read or written (nothing is\n"
           "       run), or a link without an http(s) address (reported; the other links still\n"
           "       run); wins over 1\n"
           "  130  interrupted (Ctrl-C; 129 for SIGHUP, 143 for SIGTERM): the running downloads\n"
           "       stop, nothing stands under their names, each leaves only its hidden part file\n"
           "       (.NAME.mp4.part), which the next run for that name goes on with; the links not\n"
           "       yet started are not tried (the summary counts them)\n"_qs;
}

} // namespace mirelo
