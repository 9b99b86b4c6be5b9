/*
 * Checks the command line at three depths. ParseCliArguments turns arguments into JobOptions or
 * one usage error; SettingsFor then turns the options into the JobSettings that jobs receive; and
 * RunInProcess takes a whole command line and gives back exit status, stdout and stderr. Most
 * tests are tables of rows, where an empty error means that the command line must parse. Command
 * lines that are run here end in help, the version or a usage error, so no job starts and no
 * network is needed.
 */
#include "cli/CliInProcess.h"
#include "cli/CliRunner.h"
#include "cli/RunCli.h"
#include "job/FrontEndSetup.h"
#include "job/JobOptions.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ShareSample.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

using test::ShareLink;
using test::ShareText;

// A row with an error is checked for that error alone; the other fields count just for rows that
// parse, where an unset field means that the option must have stayed empty.
struct ParseRow {
    const char* name;
    QStringList arguments;
    QString error; // part of the expected error; empty: parses
    QStringList inputs = {};
    QString outputDir = {};
    QString endpoint = {};
    QString caFile = {};
    // One value stands for four options, so a row gives all four or none of them.
    bool flags = false; // --open --overwrite -v --json all set
};

// The rows fix several rules that are easy to break. A repeated -o keeps its last value, while
// inputs add up in order, even with options between them. After "--" everything is an input, and
// so is a lone "-". A value left empty after "=" counts as missing. Help, version and
// --rm-cache-dir do without a link, but --no-cache-dir does not. --check-sources wants exactly one
// link: none, two or a batch file are refused.
const ParseRow ParseRows[] = {
    {.name = "one link", .arguments = {ShareLink}, .error = {}, .inputs = {ShareLink}},
    {.name = "share text stays one input", .arguments = {ShareText}, .error = {}, .inputs = {ShareText}},
    {.name = "several links keep their order",
     .arguments = {u"a"_qs, u"b"_qs, u"c"_qs},
     .error = {},
     .inputs = {u"a"_qs, u"b"_qs, u"c"_qs}},
    {.name = "options between inputs",
     .arguments = {u"a"_qs, u"-o"_qs, u"out"_qs, u"b"_qs},
     .error = {},
     .inputs = {u"a"_qs, u"b"_qs},
     .outputDir = u"out"_qs},
    {.name = "long option with separate value",
     .arguments = {u"--output"_qs, u"dir"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink},
     .outputDir = u"dir"_qs},
    {.name = "long option with equals sign",
     .arguments = {u"--output=dir"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink},
     .outputDir = u"dir"_qs},
    {.name = "short option with attached value",
     .arguments = {u"-odir"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink},
     .outputDir = u"dir"_qs},
    {.name = "last value wins",
     .arguments = {u"-o"_qs, u"a"_qs, u"-o"_qs, u"b"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink},
     .outputDir = u"b"_qs},
    {.name = "endpoint and CA file",
     .arguments = {u"--api-endpoint"_qs, u"https://127.0.0.1:8443/i?ids="_qs, u"--ca-file=ca.pem"_qs,
                   ShareLink},
     .error = {},
     .inputs = {ShareLink},
     .outputDir = {},
     .endpoint = u"https://127.0.0.1:8443/i?ids="_qs,
     .caFile = u"ca.pem"_qs},
    {.name = "every flag",
     .arguments = {u"--open"_qs, u"--overwrite"_qs, u"-v"_qs, u"--json"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink},
     .outputDir = {},
     .endpoint = {},
     .caFile = {},
     .flags = true},
    {.name = "double dash ends the options",
     .arguments = {u"--"_qs, u"--json"_qs, u"-o"_qs},
     .error = {},
     .inputs = {u"--json"_qs, u"-o"_qs}},
    {.name = "lone dash is an input", .arguments = {u"-"_qs}, .error = {}, .inputs = {u"-"_qs}},
    {.name = "unknown long option",
     .arguments = {u"--bogus"_qs, ShareLink},
     .error = u"unknown option --bogus"_qs},
    {.name = "unknown long option with value",
     .arguments = {u"--bogus=1"_qs, ShareLink},
     .error = u"unknown option --bogus"_qs},
    {.name = "unknown short option", .arguments = {u"-x"_qs, ShareLink}, .error = u"unknown option -x"_qs},
    {.name = "missing value at the end", .arguments = {ShareLink, u"-o"_qs}, .error = u"-o needs a value"_qs},
    {.name = "missing value before an option",
     .arguments = {u"--output"_qs, u"--json"_qs, ShareLink},
     .error = u"--output needs a value"_qs},
    {.name = "empty value",
     .arguments = {u"--ca-file="_qs, ShareLink},
     .error = u"--ca-file needs a value"_qs},
    {.name = "value for a flag",
     .arguments = {u"--json=yes"_qs, ShareLink},
     .error = u"--json takes no value"_qs},
    {.name = "no input", .arguments = {u"--json"_qs}, .error = u"no link given"_qs},
    {.name = "print with an unknown field",
     .arguments = {u"--print"_qs, u"{id} {title}"_qs, ShareLink},
     .error = u"--print: unknown field {title}"_qs},
    {.name = "name that climbs out of the folder",
     .arguments = {u"--name"_qs, u"{author}/../{id}"_qs, ShareLink},
     .error = u"--name: \"{author}/../{id}\" holds \"..\""_qs},
    {.name = "name from the root",
     .arguments = {u"--name=/tmp/{id}"_qs, ShareLink},
     .error = u"--name: \"/tmp/{id}\" starts with /"_qs},
    {.name = "simulate get-url and print bundle",
     .arguments = {u"-sg"_qs, u"--print"_qs, u"{id}"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink}},
    {.name = "simulate in no config file form",
     .arguments = {u"--no-simulate"_qs, ShareLink},
     .error = u"unknown option --no-simulate"_qs},
    {.name = "nothing at all", .arguments = {}, .error = u"no link given"_qs},
    {.name = "check sources of one link",
     .arguments = {u"--check-sources"_qs, ShareLink},
     .error = {},
     .inputs = {ShareLink}},
    {.name = "check sources of two links",
     .arguments = {u"--check-sources"_qs, ShareLink, ShareLink},
     .error = u"--check-sources takes one link"_qs},
    {.name = "check sources of a batch file",
     .arguments = {u"--check-sources"_qs, u"-a"_qs, u"links.txt"_qs},
     .error = u"--check-sources takes one link"_qs},
    {.name = "check sources of nothing",
     .arguments = {u"--check-sources"_qs},
     .error = u"--check-sources takes one link"_qs},
    {.name = "rm cache dir needs no input", .arguments = {u"--rm-cache-dir"_qs}, .error = {}},
    {.name = "no cache dir still needs one",
     .arguments = {u"--no-cache-dir"_qs},
     .error = u"no link given"_qs},
    {.name = "help needs no input", .arguments = {u"-h"_qs}, .error = {}},
    {.name = "version needs no input", .arguments = {u"--version"_qs}, .error = {}},
};

class ParseCliArgumentsTest : public testing::TestWithParam<ParseRow> {};

TEST_P(ParseCliArgumentsTest, ReadsOptionsAndInputs) {
    const ParseRow& row = GetParam();
    const CliParseResult parsed = ParseCliArguments(row.arguments);
    if (!row.error.isEmpty()) {
        // Compares a part of the message, so rows can leave out its other words. The expected part
        // is not empty here, so a command line that parses by mistake fails too.
        EXPECT_TRUE(parsed.error.contains(row.error)) << parsed.error.toStdString();
        return;
    }
    EXPECT_EQ(parsed.error, QString());
    const JobOptions& o = parsed.options;
    EXPECT_EQ(o.inputs, row.inputs);
    EXPECT_EQ(o.outputDir, row.outputDir);
    EXPECT_EQ(o.endpoint, row.endpoint);
    EXPECT_EQ(o.caFile, row.caFile);
    // In rows without flags these four lines also show that the switches are off by default and
    // that no other option turns them on.
    EXPECT_EQ(o.open, row.flags);
    EXPECT_EQ(o.overwrite, row.flags);
    EXPECT_EQ(o.verbose, row.flags);
    EXPECT_EQ(o.json, row.flags);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParseCliArgumentsTest, testing::ValuesIn(ParseRows), mirelo::test::RowName{});

// The rendition and the extras, as each job of the run is given them.
struct JobChoiceRow {
    const char* name;
    QStringList arguments;
    QString error = {}; // the whole usage error; empty: parses
    // The defaults here are the expected defaults of the program, so a row names just what its
    // arguments change, and the rest is checked to have stayed as it was.
    RenditionChoice format = RenditionChoice::Play;
    bool writeInfoJson = false;
    bool cover = false;
    bool music = false;
};

// Format names are matched by case, so BEST is refused with the list of names. An empty value gets
// the "needs a value" message instead, and so does "-f --cover": --cover reads as an option, so it
// is not tried as a format. That message repeats the spelling the user typed, -f or --format,
// while the one with the list names --format even after -f.
const JobChoiceRow JobChoiceRows[] = {
    {.name = "defaults", .arguments = {ShareLink}},
    {.name = "play given", .arguments = {u"-f"_qs, u"play"_qs, ShareLink}},
    {.name = "best", .arguments = {u"-f"_qs, u"best"_qs, ShareLink}, .format = RenditionChoice::Best},
    {.name = "h264 after the link",
     .arguments = {ShareLink, u"--format"_qs, u"h264"_qs},
     .format = RenditionChoice::H264},
    {.name = "equals form", .arguments = {u"--format=best"_qs, ShareLink}, .format = RenditionChoice::Best},
    {.name = "attached form", .arguments = {u"-fh264"_qs, ShareLink}, .format = RenditionChoice::H264},
    {.name = "last format wins",
     .arguments = {u"-f"_qs, u"best"_qs, u"--format=h264"_qs, ShareLink},
     .format = RenditionChoice::H264},
    {.name = "unknown format",
     .arguments = {u"-f"_qs, u"vp9"_qs, ShareLink},
     .error = u"--format takes play, best or h264"_qs},
    {.name = "format names are lower case",
     .arguments = {u"--format=BEST"_qs, ShareLink},
     .error = u"--format takes play, best or h264"_qs},
    {.name = "empty format",
     .arguments = {u"--format="_qs, ShareLink},
     .error = u"--format needs a value"_qs},
    {.name = "format without its value",
     .arguments = {u"-f"_qs, u"--cover"_qs, ShareLink},
     .error = u"-f needs a value"_qs},
    {.name = "info json alone", .arguments = {u"--write-info-json"_qs, ShareLink}, .writeInfoJson = true},
    {.name = "cover alone", .arguments = {ShareLink, u"--cover"_qs}, .cover = true},
    {.name = "music alone", .arguments = {u"--music"_qs, ShareLink}, .music = true},
    {.name = "a flag given twice", .arguments = {u"--music"_qs, u"--music"_qs, ShareLink}, .music = true},
    {.name = "everything at once",
     .arguments = {u"-f"_qs, u"best"_qs, u"--write-info-json"_qs, u"--cover"_qs, u"--music"_qs, ShareLink},
     .format = RenditionChoice::Best,
     .writeInfoJson = true,
     .cover = true,
     .music = true},
    {.name = "an extra takes no value",
     .arguments = {u"--cover=yes"_qs, ShareLink},
     .error = u"--cover takes no value"_qs},
};

class JobChoiceTest : public testing::TestWithParam<JobChoiceRow> {};

// Looks at the settings rather than the options, so a choice that is parsed but not passed on by
// SettingsFor fails here as well.
TEST_P(JobChoiceTest, ReachEachJob) {
    const JobChoiceRow& row = GetParam();
    const CliParseResult parsed = ParseCliArguments(row.arguments);
    // The whole message is compared. For sound rows this expects no error, as QString treats null
    // and empty as equal.
    EXPECT_EQ(parsed.error, row.error);
    if (!row.error.isEmpty())
        return;
    const JobSettings settings = SettingsFor(parsed.options);
    EXPECT_EQ(settings.format, row.format);
    EXPECT_EQ(settings.writeInfoJson, row.writeInfoJson);
    EXPECT_EQ(settings.cover, row.cover);
    EXPECT_EQ(settings.music, row.music);
    // Holds because each sound row gives the link exactly once; a row with other inputs would need
    // a field of its own.
    EXPECT_EQ(parsed.options.inputs, QStringList{ShareLink});
}

INSTANTIATE_TEST_SUITE_P(Rows, JobChoiceTest, testing::ValuesIn(JobChoiceRows), mirelo::test::RowName{});

// The size limits, each for its own kind of file, as each job of the run is given them.
struct SizeLimitRow {
    const char* name;
    QStringList arguments;
    QString error = {}; // the whole usage error; empty: parses
    // The limits default to the constants of JobSettings, so a row that sets one limit also checks
    // that the other two did not move.
    qint64 video = JobSettings::DefaultMaxVideoBytes;
    qint64 image = JobSettings::DefaultMaxImageBytes;
    qint64 music = JobSettings::DefaultMaxMusicBytes;
};

// A 64-bit type, because 4096 * MiB is 4294967296 and would overflow a 32-bit int.
constexpr qint64 MiB = 1024 * 1024;

// The first row spells the defaults out in numbers, so changing a constant in JobSettings without
// meaning to fails here. Suffixes count in powers of 1024, in either case: 2k is 2048 and 1g is
// 1024 MiB. In the row past 64 bits the digits alone would fit; it is the multiplication by
// 1073741824 that gives about 1.07e19, above the qint64 maximum of about 9.22e18, and this must be
// an error rather than a wrapped number. The last row pairs a good limit with a bad one, and the
// error must name the bad one.
const SizeLimitRow SizeLimitRows[] = {
    {.name = "defaults 4G 64M and 256M",
     .arguments = {ShareLink},
     .video = 4096 * MiB,
     .image = 64 * MiB,
     .music = 256 * MiB},
    {.name = "an image limit leaves the others",
     .arguments = {u"--max-image-size"_qs, u"10M"_qs, ShareLink},
     .image = 10 * MiB},
    {.name = "a music limit in bytes",
     .arguments = {u"--max-music-size=1048577"_qs, ShareLink},
     .music = MiB + 1},
    {.name = "each its own, suffixes in either case",
     .arguments = {u"--max-size=1g"_qs, u"--max-image-size=2k"_qs, u"--max-music-size"_qs, u"3M"_qs,
                   ShareLink},
     .video = 1024 * MiB,
     .image = 2048,
     .music = 3 * MiB},
    {.name = "an image limit of nothing",
     .arguments = {u"--max-image-size=0"_qs, ShareLink},
     .error = u"--max-image-size: 0 is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
    {.name = "a music limit that is no number",
     .arguments = {u"--max-music-size"_qs, u"12Q"_qs, ShareLink},
     .error = u"--max-music-size: 12Q is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
    {.name = "a music limit past 64 bits",
     .arguments = {u"--max-music-size=9999999999G"_qs, ShareLink},
     .error =
         u"--max-music-size: 9999999999G is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
    {.name = "the video limit keeps its words",
     .arguments = {u"--max-image-size=1M"_qs, u"--max-size=-1"_qs, ShareLink},
     .error = u"--max-size: -1 is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
};

class SizeLimitTest : public testing::TestWithParam<SizeLimitRow> {};

// All three limits are compared for every sound row, so a value that lands in the wrong limit is
// noticed twice: where it is missing and where it turned up.
TEST_P(SizeLimitTest, ReachEachJob) {
    const SizeLimitRow& row = GetParam();
    const CliParseResult parsed = ParseCliArguments(row.arguments);
    EXPECT_EQ(parsed.error, row.error);
    if (!row.error.isEmpty())
        return;
    const JobSettings settings = SettingsFor(parsed.options);
    EXPECT_EQ(settings.maxVideoBytes, row.video);
    EXPECT_EQ(settings.maxImageBytes, row.image);
    EXPECT_EQ(settings.maxMusicBytes, row.music);
}

INSTANTIATE_TEST_SUITE_P(Rows, SizeLimitTest, testing::ValuesIn(SizeLimitRows), mirelo::test::RowName{});

// Command lines that end before any job starts. DIR in an argument stands for a scratch folder holding a
// file named "file".
struct UsageRow {
    const char* name;
    QStringList arguments;
    int status;
    // Emptiness is a demand here, not a gap: text on a stream that the row leaves empty fails the
    // test.
    QString out; // expected part of stdout; empty: stdout stays empty
    QString err; // expected part of stderr; empty: stderr stays empty
};

// Share text with its link left out, for the case where the arguments parse but the input holds
// nothing to fetch. It is defined above UsageRows, whose initialisers use it.
const QString NoAddressText = u"复制打开抖音，看看【小明的作品】"_qs;

// The rows follow a command line through its stages. First come help and version, which win even
// beside links, then errors of parsing, then values that parse but fail when checked: a folder
// that is a file, an unreadable file, an address of the wrong scheme. A line break in --referer or
// --user-agent is refused because it would end the HTTP header and begin another. The last two
// rows get as far as the input itself, hence the "[1/1]"; with --json the failure is reported on
// both streams, as a record and as a message.
const UsageRow UsageRows[] = {
    {.name = "help",
     .arguments = {u"--help"_qs},
     .status = exit_status::Done,
     .out = u"Exit status:"_qs,
     .err = {}},
    {.name = "help beside links",
     .arguments = {ShareLink, u"-h"_qs},
     .status = exit_status::Done,
     .out = u"--overwrite"_qs,
     .err = {}},
    {.name = "version",
     .arguments = {u"--version"_qs},
     .status = exit_status::Done,
     .out = u"mirelo-cli "_qs + QStringLiteral(MIRELO_VERSION) + u"\n"_qs,
     .err = {}},
    {.name = "unknown option runs nothing",
     .arguments = {ShareLink, u"--bogus"_qs},
     .status = exit_status::Usage,
     .out = {},
     .err = u"unknown option --bogus"_qs},
    {.name = "unknown format runs nothing",
     .arguments = {ShareLink, u"-f"_qs, u"worst"_qs},
     .status = exit_status::Usage,
     .out = {},
     .err = u"mirelo-cli: --format takes play, best or h264\nTry 'mirelo-cli --help'"_qs},
    {.name = "missing value",
     .arguments = {ShareLink, u"--output"_qs},
     .status = exit_status::Usage,
     .out = {},
     .err = u"--output needs a value"_qs},
    {.name = "no input",
     .arguments = {},
     .status = exit_status::Usage,
     .out = {},
     .err = u"no link given"_qs},
    {.name = "output is a file",
     .arguments = {u"-o"_qs, u"DIR/file"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"is not a folder"_qs},
    {.name = "CA file missing",
     .arguments = {u"--ca-file"_qs, u"DIR/none.pem"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"--ca-file: cannot read"_qs},
    {.name = "endpoint not http",
     .arguments = {u"--api-endpoint=ftp://x/"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"no http(s) address"_qs},
    {.name = "item source beside an api endpoint",
     .arguments = {u"--item-source"_qs, u"https://h.example/d?id={id}"_qs, u"--api-endpoint"_qs,
                   u"https://h.example/i?ids="_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"give one of the two"_qs},
    {.name = "item source not http",
     .arguments = {u"--item-source=ftp://h.example/d?id={id}"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"mirelo-cli: --item-source: a template must be an http(s) address\n"_qs},
    {.name = "referer with a line break",
     .arguments = {u"--referer"_qs, u"https://www.douyin.com/\r\nX-Forged: 1"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"--referer holds a control character"_qs},
    {.name = "user agent with a line break",
     .arguments = {u"--user-agent=Agent\nX-Forged: 1"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"--user-agent holds a control character"_qs},
    {.name = "cookies file missing",
     .arguments = {u"--cookies"_qs, u"DIR/none.txt"_qs, ShareLink},
     .status = exit_status::Usage,
     .out = {},
     .err = u"--cookies: cannot read"_qs},
    {.name = "argument without address",
     .arguments = {u"-o"_qs, u"DIR"_qs, NoAddressText},
     .status = exit_status::Usage,
     .out = {},
     .err = u"[1/1] usage error: \""_qs + NoAddressText + u"\": no http(s) address"_qs},
    {.name = "argument without address as JSON",
     .arguments = {u"--json"_qs, u"-o"_qs, u"DIR"_qs, NoAddressText},
     .status = exit_status::Usage,
     .out = u"\"outcome\":\"usage\""_qs,
     .err = u"usage error"_qs},
};

class CommandLine : public testing::TestWithParam<UsageRow> {};

TEST_P(CommandLine, RunsNoJob) {
    const UsageRow& row = GetParam();
    QTemporaryDir dir;
    // Without a valid folder its path would be empty, and DIR/file would point at the root of the
    // file system.
    ASSERT_TRUE(dir.isValid());
    // Puts a plain file where the row "output is a file" asks for a folder.
    test::WriteBytes(dir.filePath(u"file"_qs), {});
    QStringList arguments;
    // DIR is replaced just at the start of an argument: DIR/none.pem becomes the scratch path
    // followed by /none.pem. So rows must pass such a path as an argument of its own, not after an
    // equals sign.
    for (const QString& argument : row.arguments)
        arguments.append(argument.startsWith(u"DIR"_qs) ? dir.path() + argument.mid(3) : argument);
    const test::InProcessRun run = test::RunInProcess(arguments);
    EXPECT_EQ(run.status, row.status);
    // A plain search for an empty text would succeed on any output, so the empty case needs its
    // own comparison.
    if (row.out.isEmpty())
        EXPECT_EQ(run.out, QString());
    else
        EXPECT_TRUE(run.out.contains(row.out)) << run.out.toStdString();
    if (row.err.isEmpty())
        EXPECT_EQ(run.err, QString());
    else
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, testing::ValuesIn(UsageRows), mirelo::test::RowName{});

// The forms people know from other command-line tools, with the exit status and the message of each that
// is refused.
struct FormRow {
    const char* name;
    QStringList arguments;
    QString error = {}; // the whole usage error; empty: the command line is sound
    // Every row without an error needs a check, since calling an empty std::function throws.
    std::function<void(const JobOptions&)> check = {};
};

// In a bundle the letters are read in turn until one takes a value: in -qj4 the rest, 4, belongs
// to j, and in -vo the value is the next argument. A long name may be cut short while it fits one
// option; --co fits four and lists them. A next argument that reads as an option, like -q, means
// that the value was forgotten, while -videos, -1 and -3 are taken as values and then judged by
// their option. Options that take a value, and help, have no --no- form.
const FormRow FormRows[] = {
    {.name = "switches bundle",
     .arguments = {u"-qv"_qs, ShareLink},
     .check = [](const JobOptions& o) { EXPECT_TRUE(o.quiet && o.verbose); }},
    {.name = "a bundle ends in an option with its value attached",
     .arguments = {u"-qj4"_qs, ShareLink},
     .check =
         [](const JobOptions& o) {
             // Shows that the switch before j took effect too, not just the option that ends the
             // bundle.
             EXPECT_TRUE(o.quiet);
             EXPECT_EQ(o.jobs, 4);
         }},
    {.name = "a bundle ends in an option with its value next",
     .arguments = {u"-vo"_qs, u"out"_qs, ShareLink},
     .check =
         [](const JobOptions& o) {
             EXPECT_TRUE(o.verbose);
             EXPECT_EQ(o.outputDir, u"out"_qs);
             // Confirms that "out" was used up as the value of -o and did not end up among the
             // inputs as well.
             EXPECT_EQ(o.inputs, QStringList{ShareLink});
         }},
    {.name = "a bundle with h asks for help",
     .arguments = {u"-vh"_qs},
     .check = [](const JobOptions& o) { EXPECT_TRUE(o.help && o.verbose); }},
    {.name = "an unknown letter in a bundle",
     .arguments = {u"-qx"_qs, ShareLink},
     .error = u"unknown option -x (in -qx)"_qs},
    {.name = "a prefix names its one option",
     .arguments = {u"--out"_qs, u"dir"_qs, ShareLink},
     .check = [](const JobOptions& o) { EXPECT_EQ(o.outputDir, u"dir"_qs); }},
    {.name = "a prefix with its value after equals",
     .arguments = {u"--arch=ids.txt"_qs, u"--write"_qs, ShareLink},
     .check =
         [](const JobOptions& o) {
             EXPECT_EQ(o.archive, u"ids.txt"_qs);
             EXPECT_TRUE(o.writeInfoJson);
         }},
    {.name = "a prefix of a no form",
     .arguments = {u"--overwrite"_qs, u"--no-ov"_qs, ShareLink},
     .check = [](const JobOptions& o) { EXPECT_FALSE(o.overwrite); }},
    {.name = "an ambiguous prefix lists the candidates",
     .arguments = {u"--co"_qs, u"x"_qs, ShareLink},
     .error = u"--co is ambiguous: --cookies, --cover, --connect-timeout, --config"_qs},
    {.name = "verbose or version",
     .arguments = {u"--ver"_qs},
     .error = u"--ver is ambiguous: --verbose, --version"_qs},
    {.name = "a prefix of no option",
     .arguments = {u"--outp-dir=x"_qs, ShareLink},
     .error = u"unknown option --outp-dir"_qs},
    {.name = "a value may start with a dash",
     .arguments = {u"-o"_qs, u"-videos"_qs, u"--user-agent"_qs, u"-UA-"_qs, ShareLink},
     .check =
         [](const JobOptions& o) {
             // Both values begin with a dash and neither reads as an option, so they are kept
             // unchanged, dash included.
             EXPECT_EQ(o.outputDir, u"-videos"_qs);
             EXPECT_EQ(o.userAgent, u"-UA-"_qs);
             EXPECT_EQ(o.inputs, QStringList{ShareLink});
         }},
    {.name = "a negative size is not a size",
     .arguments = {u"--max-size"_qs, u"-1"_qs, ShareLink},
     .error = u"--max-size: -1 is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
    {.name = "a word is not a size",
     .arguments = {u"--max-size=lots"_qs, ShareLink},
     .error = u"--max-size: lots is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
    {.name = "a size with its unit",
     .arguments = {u"--max-size"_qs, u"512M"_qs, ShareLink},
     .check = [](const JobOptions& o) { EXPECT_EQ(o.maxVideoBytes, 512LL << 20); }},
    {.name = "a negative count of jobs",
     .arguments = {u"-j"_qs, u"-3"_qs, ShareLink},
     .error = u"--jobs needs a number from 1 to 8"_qs},
    {.name = "a value that reads as an option was forgotten",
     .arguments = {u"-o"_qs, u"-q"_qs, ShareLink},
     .error = u"-o needs a value"_qs},
    {.name = "every switch has a no form",
     .arguments = {u"-qv"_qs, u"--json"_qs, u"--open"_qs, u"--overwrite"_qs, u"--cover"_qs, u"--music"_qs,
                   u"--write-info-json"_qs, u"--no-quiet"_qs, u"--no-verbose"_qs, u"--no-json"_qs,
                   u"--no-open"_qs, u"--no-overwrite"_qs, u"--no-cover"_qs, u"--no-music"_qs,
                   u"--no-write-info-json"_qs, ShareLink},
     .check =
         [](const JobOptions& o) {
             // The row first turns each of these on and then off again, so the result comes from
             // the --no- forms and not from the defaults.
             EXPECT_FALSE(o.quiet || o.verbose || o.json || o.open || o.overwrite || o.cover || o.music ||
                          o.writeInfoJson);
         }},
    {.name = "the last of a switch and its no form wins",
     .arguments = {u"--no-cover"_qs, u"--cover"_qs, ShareLink},
     .check = [](const JobOptions& o) { EXPECT_TRUE(o.cover); }},
    {.name = "a no form takes no value",
     .arguments = {u"--no-json=1"_qs, ShareLink},
     .error = u"--no-json takes no value"_qs},
    {.name = "an option with a value has no no form",
     .arguments = {u"--no-output"_qs, ShareLink},
     .error = u"unknown option --no-output"_qs},
    {.name = "help has no no form",
     .arguments = {u"--no-help"_qs, ShareLink},
     .error = u"unknown option --no-help"_qs},
    {.name = "pacing and retries by default",
     .arguments = {ShareLink},
     .check =
         [](const JobOptions& o) {
             EXPECT_EQ(o.retries, 2);
             EXPECT_EQ(o.sleepIntervalMs, 0);
             // An optional, as is the connect timeout below, so that "not given" stays distinct
             // from a number the user chose.
             EXPECT_FALSE(o.maxSleepIntervalMs.has_value());
             EXPECT_EQ(o.limitRate, 0);
             EXPECT_FALSE(o.connectTimeoutMs.has_value());
             EXPECT_FALSE(o.progressLines);
         }},
    {.name = "pacing and retries as given",
     .arguments = {u"--sleep-interval"_qs, u"1.5"_qs, u"--max-sleep-interval=3"_qs, u"--limit-rate"_qs,
                   u"512K"_qs, u"--retries"_qs, u"0"_qs, u"--connect-timeout"_qs, u".25"_qs,
                   u"--progress-lines"_qs, ShareLink},
     .check =
         [](const JobOptions& o) {
             // Seconds are kept as whole milliseconds: 1.5 becomes 1500, and .25 needs no leading
             // zero to become 250. This is also why 0.0005, half a millisecond, is refused in a
             // later row.
             EXPECT_EQ(o.sleepIntervalMs, 1500);
             EXPECT_EQ(o.maxSleepIntervalMs, 3000);
             // K is 1024 here too, so the rate is 524288 bytes a second. The least rate accepted
             // is measured the same way, which is why 1000 is refused as below 1K.
             EXPECT_EQ(o.limitRate, 512 * 1024);
             // Zero retries is a valid choice and must not fall back to the default of 2.
             EXPECT_EQ(o.retries, 0);
             EXPECT_EQ(o.connectTimeoutMs, 250);
             EXPECT_TRUE(o.progressLines);
         }},
    {.name = "a rate below 1K would give every download up",
     .arguments = {u"--limit-rate"_qs, u"1000"_qs, ShareLink},
     .error = u"--limit-rate: 1000 is below 1K: a download slower than 1 KiB/s for 30 s is given up"_qs},
    {.name = "a rate is no word",
     .arguments = {u"--limit-rate=fast"_qs, ShareLink},
     .error = u"--limit-rate: fast is not a rate (bytes a second; K, M or G may follow)"_qs},
    {.name = "retries past ten",
     .arguments = {u"--retries"_qs, u"11"_qs, ShareLink},
     .error = u"--retries needs a number from 0 to 10"_qs},
    {.name = "seconds past the millisecond",
     .arguments = {u"--sleep-interval"_qs, u"0.0005"_qs, ShareLink},
     .error = u"--sleep-interval: 0.0005 is not a number of seconds from 0 to 86400"_qs},
    {.name = "a connection needs some time",
     .arguments = {u"--connect-timeout"_qs, u"0"_qs, ShareLink},
     .error = u"--connect-timeout: 0 is not a number of seconds above 0, up to 300"_qs},
    {.name = "the longest sleep below the shortest",
     .arguments = {u"--sleep-interval"_qs, u"5"_qs, u"--max-sleep-interval"_qs, u"2"_qs, ShareLink},
     .error = u"--max-sleep-interval is shorter than --sleep-interval"_qs},
    {.name = "a config file and none",
     .arguments = {u"--config"_qs, u"my.conf"_qs, u"--ignore-config"_qs, ShareLink},
     .error = u"--config names a config file, --ignore-config reads none: give one of the two"_qs},
};

class OptionFormTest : public testing::TestWithParam<FormRow> {};

// Sound command lines are just parsed, since running them would start jobs on the link. Faulty
// ones are run in full, which also checks the exit status and what the user sees.
TEST_P(OptionFormTest, ReadsAsUsersExpect) {
    const FormRow& row = GetParam();
    if (row.error.isEmpty()) {
        const CliParseResult parsed = ParseCliArguments(row.arguments);
        // Stops the row here on an error, so that its check does not go on to judge options from a
        // failed parse.
        ASSERT_EQ(parsed.error, QString());
        row.check(parsed.options);
        return;
    }
    // A usage error: exit status 2, the error and the pointer to --help, and nothing else.
    const test::InProcessRun run = test::RunInProcess(row.arguments);
    EXPECT_EQ(run.status, exit_status::Usage);
    EXPECT_EQ(run.out, QString());
    // Compares all of stderr, so an extra line, a second error or a missing pointer to the help
    // fails the row.
    EXPECT_EQ(run.err,
              u"mirelo-cli: "_qs + row.error + u"\nTry 'mirelo-cli --help' for more information.\n"_qs);
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionFormTest, testing::ValuesIn(FormRows), mirelo::test::RowName{});

// Two levels are missing, a and a/b, so the test also shows that parent folders are made along the
// way.
TEST(RunCli, OutputFolderIsMadeWhenMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString nested = dir.filePath(u"a/b"_qs);
    // The one argument holds no address, so no job starts; the folder is made before any link runs.
    const test::InProcessRun run = test::RunInProcess({u"--json"_qs, u"-o"_qs, nested, u"no link"_qs});
    // The run still fails, because its one input holds no address; the folder made before that
    // remains.
    EXPECT_EQ(run.status, exit_status::Usage);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Parsing all of stdout as one document demands exactly one record: a second one, or stray
    // text around it, makes the parse fail and leaves no object.
    const QJsonDocument record = QJsonDocument::fromJson(run.out.toUtf8());
    ASSERT_TRUE(record.isObject()) << run.out.toStdString();
    // The record repeats the argument as given, so a script can match a failure to its input even
    // when no address was found in it.
    EXPECT_EQ(record[u"link"_qs].toString(), u"no link"_qs);
    EXPECT_EQ(record[u"outcome"_qs].toString(), u"usage"_qs);
    EXPECT_EQ(record[u"bytes"_qs].toInteger(), 0);
}

} // namespace

namespace {

// Unlike -o, where the last value wins, --item-source adds up, and the order given is kept across
// both ways of writing the value.
TEST(ItemSourceOptions, TemplatesInOrderAndAnEmptyReferer) {
    const CliParseResult parsed =
        ParseCliArguments({u"--item-source"_qs, u"https://a.example/{id}"_qs, u"--referer"_qs, QString(),
                           u"--item-source=https://b.example/?id="_qs, u"--user-agent"_qs, u"UA/1"_qs,
                           u"--cookies"_qs, u"c.txt"_qs, ShareLink});
    ASSERT_EQ(parsed.error, QString());
    const JobOptions& o = parsed.options;
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as the
    // end of a macro argument.
    EXPECT_EQ(o.itemSources, (QStringList{u"https://a.example/{id}"_qs, u"https://b.example/?id="_qs}));
    // An empty referer is a choice of its own, different from giving none. The optional must
    // therefore hold a value here, and the command line without --referer below must leave it
    // unset.
    ASSERT_TRUE(o.referer.has_value());
    EXPECT_EQ(*o.referer, QString());
    EXPECT_EQ(o.userAgent, u"UA/1"_qs);
    EXPECT_EQ(o.cookiesFile, u"c.txt"_qs);
    EXPECT_FALSE(ParseCliArguments({ShareLink}).options.referer.has_value());
    // Other options still want a value.
    EXPECT_EQ(ParseCliArguments({u"--user-agent"_qs, QString(), ShareLink}).error,
              u"--user-agent needs a value"_qs);
}

// A malformed line is named by its number; the line itself, a cookie's value among it, is never shown.
TEST(ItemSourceOptions, MalformedCookiesLineNamedByNumberOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The comment counts as the first line, so the bad one is the third. It has the same kind of
    // fields as the good line above it, but with spaces where the format wants tabs.
    const QString file = test::WriteBytes(dir.filePath(u"cookies.txt"_qs),
                                          "# Netscape HTTP Cookie File\n"
                                          ".douyin.com\tTRUE\t/\tFALSE\t0\tttwid\tfine\n"
                                          ".douyin.com TRUE / FALSE 0 sessionid s3cr3tValue\n");
    // The link and the folder are in order, so the cookies file is the one thing that can stop the
    // run.
    const test::InProcessRun run =
        test::RunInProcess({u"--cookies"_qs, file, u"-o"_qs, dir.path(), ShareLink});
    EXPECT_EQ(run.status, exit_status::Usage);
    EXPECT_TRUE(run.err.startsWith(u"mirelo-cli: --cookies: line 3 is no cookie: "_qs))
        << run.err.toStdString();
    // Looks for just the start of the value, so a message that cuts it short is caught as well.
    EXPECT_FALSE(run.err.contains(u"s3cr3t"_qs)) << run.err.toStdString();
    // The cookie's name must stay out too, as it comes from the same line.
    EXPECT_FALSE(run.err.contains(u"sessionid"_qs)) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
}

} // namespace
