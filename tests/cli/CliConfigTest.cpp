/*
 * Each row pairs the text of a config file with command-line arguments and says what the two must
 * give when read together: either one exact error or a set of options. The test builds a throwaway
 * home and config folder, writes the row's file where its Place says, and hands ParseCliArguments
 * a callback that passes the parsed command line on to LoadConfigFile. HOME and XDG_CONFIG_HOME
 * come from a map instead of the real environment, so the settings of whoever runs the tests play
 * no part. A row then ends in one of two ways: its error is compared whole, or its check looks at
 * the merged options.
 */
#include "job/ConfigFile.h"
#include "job/JobOptions.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ShareSample.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

using test::ShareLink;

// Where the row's config file is put.
enum class Place {
    Xdg,     // $XDG_CONFIG_HOME/mirelo/config
    Home,    // $HOME/.config/mirelo/config, XDG_CONFIG_HOME being relative and so of no account
    Given,   // the file --config names (GIVEN in the arguments); the default place holds a bad line
    Nowhere, // no file at all
};

// A row sets either error or check. One without an error must have a check, since the test calls
// it without asking whether it is set, and an empty std::function throws. Designated initializers
// have to follow the order of the fields here, so moving a field means reordering the rows.
struct ConfigRow {
    const char* name;
    // Bytes, not a QString, so that a row can hold text that is not UTF-8. A plain literal ends at
    // its first NUL; a row with a NUL inside must give the length too, as "--name a\0b\n" does
    // with 11.
    QByteArray config = {};
    QStringList arguments = {}; // GIVEN: the path of the row's file
    Place place = Place::Xdg;
    // The whole error, CONFIG standing for the file's path; empty: the two read together.
    QString error = {};
    // Looked at only in rows with an error. It is false where the file cannot be read or its text
    // cannot be split into words, and true where the words are fine but the option or its value is
    // not.
    bool tryHelp = true; // the error points to --help
    // Checks the options; HOME in expected values is the home folder.
    std::function<void(const JobOptions&, const QString& home)> check = {};
};

// Backslashes are read twice, first by C++ and then by the config reader: \\x in a row is \x in
// the file.
const ConfigRow ConfigRows[] = {
    // What the file gives.
    {.name = "the file gives defaults",
     .config = "-o ~/Videos --name '{date} {id}'\n--cookies \"/c/my cookies.txt\"\n",
     .arguments = {ShareLink},
     .check =
         [](const JobOptions& o, const QString& home) {
             // The unquoted ~ at the start of ~/Videos becomes the home folder.
             EXPECT_EQ(o.outputDir, home + u"/Videos"_qs);
             EXPECT_EQ(o.nameTemplate, u"{date} {id}"_qs);
             EXPECT_EQ(o.cookiesFile, u"/c/my cookies.txt"_qs);
             EXPECT_EQ(o.inputs, QStringList{ShareLink});
         }},
    {.name = "found under HOME when XDG_CONFIG_HOME is relative",
     .config = "--archive=~/ids.txt\n",
     .arguments = {ShareLink},
     .place = Place::Home,
     .check = [](const JobOptions& o, const QString& home) { EXPECT_EQ(o.archive, home + u"/ids.txt"_qs); }},
    {.name = "no file is no error",
     .arguments = {ShareLink},
     .place = Place::Nowhere,
     .check = [](const JobOptions& o, const QString&) { EXPECT_EQ(o.outputDir, QString()); }},
    // Precedence.
    {.name = "the command line wins",
     .config = "-o /from/file -j 2\n",
     .arguments = {u"--output=/from/args"_qs, ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.outputDir, u"/from/args"_qs);
             // The file's -j survives although its -o lost: the command line wins option by
             // option, not by dropping the whole file.
             EXPECT_EQ(o.jobs, 2);
         }},
    {.name = "a list on the command line replaces the file's",
     .config = "--item-source https://a.example/{id}\n--item-source https://b.example/{id}\n",
     .arguments = {u"--item-source"_qs, u"https://c.example/{id}"_qs,
                   u"--item-source=https://d.example/{id}"_qs, ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             // Neither a.example nor b.example may be left: the two lists are not joined into four
             // entries.
             EXPECT_EQ(o.itemSources,
                       (QStringList{u"https://c.example/{id}"_qs, u"https://d.example/{id}"_qs}));
         }},
    {.name = "a list only in the file stays whole",
     .config = "--item-source https://a.example/{id} --item-source https://b.example/{id}\n",
     .arguments = {u"-q"_qs, ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             // The -q on the command line is there to show that an unrelated option leaves the
             // file's list alone.
             EXPECT_EQ(o.itemSources,
                       (QStringList{u"https://a.example/{id}"_qs, u"https://b.example/{id}"_qs}));
         }},
    {.name = "no forms undo the file's switches",
     .config = "--overwrite -q\n--cover\n",
     .arguments = {u"--no-overwrite"_qs, u"--no-cov"_qs, ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_FALSE(o.overwrite);
             // --no-cov is a shortened --no-cover, so prefixes work for the no forms as well.
             EXPECT_FALSE(o.cover);
             EXPECT_TRUE(o.quiet);
         }},
    {.name = "a later line undoes an earlier one",
     .config = "--music\n--no-music\n",
     .arguments = {ShareLink},
     .check = [](const JobOptions& o, const QString&) { EXPECT_FALSE(o.music); }},
    {.name = "a file named with --config instead",
     .config = "-v\n",
     .arguments = {u"--config"_qs, u"GIVEN"_qs, ShareLink},
     .place = Place::Given,
     .check = [](const JobOptions& o, const QString&) { EXPECT_TRUE(o.verbose); }},
    {.name = "ignore-config reads none",
     .config = "--bogus\n",
     .arguments = {u"--ignore-config"_qs, ShareLink},
     .check = [](const JobOptions& o, const QString&) { EXPECT_TRUE(o.ignoreConfig); }},
    {.name = "help answers whatever the file holds",
     .config = "--bogus\n",
     .arguments = {u"--help"_qs},
     .check = [](const JobOptions& o, const QString&) { EXPECT_TRUE(o.help); }},
    {.name = "a batch file from the file is something to do",
     .config = "-a links.txt\n",
     .arguments = {},
     .check = [](const JobOptions& o,
                 const QString&) { EXPECT_EQ(o.batchFiles, QStringList{u"links.txt"_qs}); }},
    // Comments and quotes.
    {.name = "comments and blank lines",
     .config = "# my defaults\n\n   -q   # not a word of it\n--name a#b\n\t# indented\n",
     .arguments = {ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_TRUE(o.quiet);
             // A # inside a word belongs to it; the one after -q, with a space before it, starts a
             // comment.
             EXPECT_EQ(o.nameTemplate, u"a#b"_qs);
         }},
    {.name = "quotes as in the shell",
     .config = "--user-agent 'Agent \"1\" \\x'\n--referer ''\n--name \"a \\\"b\\\" \\$HOME \\x\"\n"
               "--cookies my\\ cookies.txt\n",
     .arguments = {ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             // Single quotes keep everything between them, so the backslash before x stays.
             EXPECT_EQ(o.userAgent, u"Agent \"1\" \\x"_qs);
             // The '' stands as an empty value for --referer. Null and empty QStrings compare
             // equal, so this holds for either.
             EXPECT_EQ(o.referer, QString());
             // In double quotes a backslash goes away before " and $ but stays before x.
             EXPECT_EQ(o.nameTemplate, u"a \"b\" $HOME \\x"_qs);
             // Outside quotes a backslash makes the space part of the word.
             EXPECT_EQ(o.cookiesFile, u"my cookies.txt"_qs);
         }},
    {.name = "nothing is expanded but a leading tilde",
     .config = "--cookies $HOME/c.txt\n--archive '~/ids'\n-o \\~/v\n--ca-file a~/b\n--name ~{id}\n",
     .arguments = {ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.cookiesFile, u"$HOME/c.txt"_qs);
             // The quotes keep this tilde as it is; in the next line of the file a backslash does
             // the same.
             EXPECT_EQ(o.archive, u"~/ids"_qs);
             EXPECT_EQ(o.outputDir, u"~/v"_qs);
             EXPECT_EQ(o.caFile, u"a~/b"_qs);
             // A leading tilde with no slash after it stays too.
             EXPECT_EQ(o.nameTemplate, u"~{id}"_qs);
         }},
    {.name = "lines written on Windows",
     .config = "-q\r\n-o 'C D'\r\n",
     .arguments = {ShareLink},
     .check =
         [](const JobOptions& o, const QString&) {
             // Were the carriage return kept, the word would be -q plus \r and not a known option.
             EXPECT_TRUE(o.quiet);
             EXPECT_EQ(o.outputDir, u"C D"_qs);
         }},
    // Bad lines: the file and the line, exit status 2.
    {.name = "an unknown option names its line",
     .config = "-q\n\n--bogus\n",
     .error = u"CONFIG:3: unknown option --bogus"_qs},
    {.name = "a value on the next line",
     .config = "-o\n/videos\n",
     .error = u"CONFIG:1: -o needs a value"_qs},
    {.name = "a bad value",
     .config = "# limits\n--max-size lots\n",
     .error =
         u"CONFIG:2: --max-size: lots is not a size (a number of bytes above 0; K, M or G may follow)"_qs},
    {.name = "a link",
     .config = "https://v.douyin.com/x/\n",
     .error =
         u"CONFIG:1: a link or share text cannot be given in the config file (\"https://v.douyin.com/x/\"); "
         "give it on the command line or in a batch file (-a)"_qs},
    {.name = "help",
     .config = "--help\n",
     .error = u"CONFIG:1: --help cannot be given in the config file"_qs},
    {.name = "help in a bundle",
     .config = "-qh\n",
     .error = u"CONFIG:1: -h cannot be given in the config file"_qs},
    {.name = "version by a prefix",
     .config = "--vers\n",
     .error = u"CONFIG:1: --version cannot be given in the config file"_qs},
    {.name = "another config file",
     .config = "--config /etc/other\n",
     .error = u"CONFIG:1: --config cannot be given in the config file"_qs},
    {.name = "the end of the options",
     .config = "-- -q\n",
     .error = u"CONFIG:1: -- cannot be given in the config file: it holds options only"_qs},
    {.name = "an open quote",
     .config = "--name 'abc\n",
     .error = u"CONFIG:1: the quote ' is not closed"_qs,
     .tryHelp = false},
    {.name = "an open double quote",
     .config = "--name \"abc\\\"\n",
     .error = u"CONFIG:1: the quote \" is not closed"_qs,
     .tryHelp = false},
    {.name = "a lone backslash at the end",
     .config = "-o /videos \\\n",
     .error = u"CONFIG:1: the line ends with a lone \\ (an option and its value go on one line)"_qs,
     .tryHelp = false},
    {.name = "no UTF-8",
     .config = "-q\n--name \xff\n",
     .error = u"CONFIG:2: not UTF-8 text"_qs,
     .tryHelp = false},
    {.name = "a control character",
     .config = QByteArray("--name a\0b\n", 11),
     .error = u"CONFIG:1: holds a control character"_qs,
     .tryHelp = false},
    {.name = "a file named with --config that is missing",
     .arguments = {u"--config"_qs, u"GIVEN"_qs, ShareLink},
     .place = Place::Nowhere,
     .error = u"--config: cannot read CONFIG: No such file or directory"_qs,
     .tryHelp = false},
};

class ConfigFileTest : public testing::TestWithParam<ConfigRow> {};

TEST_P(ConfigFileTest, ReadsUnderTheCommandLine) {
    const ConfigRow& row = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString home = temp.filePath(u"home"_qs);
    const QString xdg = temp.filePath(u"xdg"_qs);
    const QString given = temp.filePath(u"given.conf"_qs);
    // HOME is set for every row, as a leading ~ is expanded from it wherever the file lies.
    QHash<QString, QString> variables{{u"HOME"_qs, home}, {u"XDG_CONFIG_HOME"_qs, xdg}};
    QString path;
    switch (row.place) {
    case Place::Xdg:
        path = xdg + u"/mirelo/config"_qs;
        break;
    case Place::Home:
        path = home + u"/.config/mirelo/config"_qs;
        // insert replaces the absolute path set above.
        variables.insert(u"XDG_CONFIG_HOME"_qs, u"relative/xdg"_qs);
        break;
    case Place::Given:
        path = given;
        ASSERT_TRUE(QDir().mkpath(xdg + u"/mirelo"_qs));
        // Were this file read as well as, or instead of, the one named with --config, its unknown
        // option would turn up as an error and fail the row.
        test::WriteBytes(xdg + u"/mirelo/config"_qs, "--bogus\n");
        break;
    case Place::Nowhere:
        // Nothing is written here; the path serves as the missing file for --config and as CONFIG
        // in the expected error. The default place is empty too, the temporary folder being new
        // for each row.
        path = given;
        break;
    }
    if (row.place != Place::Nowhere) {
        // mkpath also succeeds when the folder is already there, as it is for Place::Given.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        test::WriteBytes(path, row.config);
    }
    QStringList arguments = row.arguments;
    // Works in place, hence the copy of the const row's list. It replaces GIVEN anywhere inside an
    // argument, so no other argument should contain that text.
    arguments.replaceInStrings(u"GIVEN"_qs, given);

    const CliParseResult parsed =
        ParseCliArguments(arguments, [&](const JobOptions& commandLine, QString* error) {
            // The options from the command line go in so that --config and --ignore-config can
            // decide which file is read, if any. A variable missing from the map comes back as a
            // null string.
            return LoadConfigFile(
                commandLine, [&](const QString& name) { return variables.value(name); }, error);
        });

    if (!row.error.isEmpty()) {
        // replace changes the string it is called on, so it works on a copy. "CONFIG:3: unknown
        // option --bogus" becomes the file's full path followed by ":3: unknown option --bogus".
        EXPECT_EQ(parsed.error, QString(row.error).replace(u"CONFIG"_qs, path));
        EXPECT_EQ(parsed.tryHelp, row.tryHelp);
        // Rows with an error have no check to call.
        return;
    }
    // An ASSERT, so that an unexpected error ends the test here and the check does not go on to
    // judge options from a failed parse.
    ASSERT_EQ(parsed.error, QString());
    row.check(parsed.options, home);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConfigFileTest, testing::ValuesIn(ConfigRows), mirelo::test::RowName{});

} // namespace
