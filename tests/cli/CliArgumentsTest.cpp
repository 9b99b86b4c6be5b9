#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/RunCli.h"
#include "support/QtPrinting.h"

#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

const QString Link = u"https://v.douyin.com/iRNBho6u/"_qs;
// A share text as the phone app copies it: the address between Chinese sentences and codes.
const QString ShareText =
    u"7.43 复制打开抖音，看看【小明的作品】今天的晚霞 # 日落 "_qs + Link + u" 09/08 xXa:/ Q@K.wF"_qs;

struct ParseRow {
    const char* label;
    QStringList arguments;
    QString error; // part of the expected error; empty: parses
    QStringList inputs = {};
    QString outputDir = {};
    QString endpoint = {};
    QString caFile = {};
    bool flags = false; // --open --overwrite -v --json all set
};

TEST(ParseCliArguments, Table) {
    const ParseRow rows[] = {
        {"one link", {Link}, {}, {Link}},
        {"share text stays one input", {ShareText}, {}, {ShareText}},
        {"several links keep their order", {u"a"_qs, u"b"_qs, u"c"_qs}, {}, {u"a"_qs, u"b"_qs, u"c"_qs}},
        {"options between inputs",
         {u"a"_qs, u"-o"_qs, u"out"_qs, u"b"_qs},
         {},
         {u"a"_qs, u"b"_qs},
         u"out"_qs},
        {"long option with separate value", {u"--output"_qs, u"dir"_qs, Link}, {}, {Link}, u"dir"_qs},
        {"long option with =", {u"--output=dir"_qs, Link}, {}, {Link}, u"dir"_qs},
        {"short option with attached value", {u"-odir"_qs, Link}, {}, {Link}, u"dir"_qs},
        {"last value wins", {u"-o"_qs, u"a"_qs, u"-o"_qs, u"b"_qs, Link}, {}, {Link}, u"b"_qs},
        {"endpoint and CA file",
         {u"--api-endpoint"_qs, u"https://127.0.0.1:8443/i?ids="_qs, u"--ca-file=ca.pem"_qs, Link},
         {},
         {Link},
         {},
         u"https://127.0.0.1:8443/i?ids="_qs,
         u"ca.pem"_qs},
        {"every flag",
         {u"--open"_qs, u"--overwrite"_qs, u"-v"_qs, u"--json"_qs, Link},
         {},
         {Link},
         {},
         {},
         {},
         true},
        {"-- ends the options", {u"--"_qs, u"--json"_qs, u"-o"_qs}, {}, {u"--json"_qs, u"-o"_qs}},
        {"lone dash is an input", {u"-"_qs}, {}, {u"-"_qs}},
        {"unknown long option", {u"--bogus"_qs, Link}, u"unknown option --bogus"_qs},
        {"unknown long option with value", {u"--bogus=1"_qs, Link}, u"unknown option --bogus"_qs},
        {"unknown short option", {u"-x"_qs, Link}, u"unknown option -x"_qs},
        {"flags are not bundled", {u"-vh"_qs, Link}, u"unknown option -vh"_qs},
        {"missing value at the end", {Link, u"-o"_qs}, u"-o needs a value"_qs},
        {"missing value before an option",
         {u"--output"_qs, u"--json"_qs, Link},
         u"--output needs a value"_qs},
        {"empty value", {u"--ca-file="_qs, Link}, u"--ca-file needs a value"_qs},
        {"value for a flag", {u"--json=yes"_qs, Link}, u"--json takes no value"_qs},
        {"no input", {u"--json"_qs}, u"no link given"_qs},
        {"nothing at all", {}, u"no link given"_qs},
        {"help needs no input", {u"-h"_qs}, {}},
        {"version needs no input", {u"--version"_qs}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const CliParseResult parsed = ParseCliArguments(row.arguments);
        if (!row.error.isEmpty()) {
            EXPECT_TRUE(parsed.error.contains(row.error)) << parsed.error.toStdString();
            continue;
        }
        EXPECT_EQ(parsed.error, QString());
        const CliOptions& o = parsed.options;
        EXPECT_EQ(o.inputs, row.inputs);
        EXPECT_EQ(o.outputDir, row.outputDir);
        EXPECT_EQ(o.endpoint, row.endpoint);
        EXPECT_EQ(o.caFile, row.caFile);
        EXPECT_EQ(o.open, row.flags);
        EXPECT_EQ(o.overwrite, row.flags);
        EXPECT_EQ(o.verbose, row.flags);
        EXPECT_EQ(o.json, row.flags);
    }
}

// The whole program in process, for command lines that end before any job starts.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

CliRun RunInProcess(const QStringList& arguments) {
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CliEnvironment environment;
    environment.out = &out;
    environment.err = &err;
    environment.opener = [](const QString&) { return true; };
    const CliResult result = RunCli(arguments, environment);
    return {result.exitStatus, QString::fromUtf8(out.data()), QString::fromUtf8(err.data())};
}

struct UsageRow {
    const char* label;
    QStringList arguments;
    int status;
    QString out; // expected part of stdout; empty: stdout stays empty
    QString err; // expected part of stderr; empty: stderr stays empty
};

TEST(RunCli, CommandLinesThatRunNoJob) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString aFile = dir.filePath(u"file"_qs);
    QFile file(aFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString noText = u"复制打开抖音，看看【小明的作品】"_qs;

    const UsageRow rows[] = {
        {"help", {u"--help"_qs}, exit_status::Done, u"Exit status:"_qs, {}},
        {"help beside links", {Link, u"-h"_qs}, exit_status::Done, u"--overwrite"_qs, {}},
        {"version", {u"--version"_qs}, exit_status::Done, u"mirelo-cli 1.0.0\n"_qs, {}},
        {"unknown option runs nothing",
         {Link, u"--bogus"_qs},
         exit_status::Usage,
         {},
         u"unknown option --bogus"_qs},
        {"missing value", {Link, u"--output"_qs}, exit_status::Usage, {}, u"--output needs a value"_qs},
        {"no input", {}, exit_status::Usage, {}, u"no link given"_qs},
        {"output is a file", {u"-o"_qs, aFile, Link}, exit_status::Usage, {}, u"is not a folder"_qs},
        {"CA file missing",
         {u"--ca-file"_qs, dir.filePath(u"none.pem"_qs), Link},
         exit_status::Usage,
         {},
         u"--ca-file: cannot read"_qs},
        {"endpoint not http",
         {u"--api-endpoint=ftp://x/"_qs, Link},
         exit_status::Usage,
         {},
         u"no http(s) address"_qs},
        {"argument without address",
         {u"-o"_qs, dir.path(), noText},
         exit_status::Usage,
         {},
         u"[1/1] usage error: \""_qs + noText + u"\": no http(s) address"_qs},
        {"argument without address, as JSON",
         {u"--json"_qs, u"-o"_qs, dir.path(), noText},
         exit_status::Usage,
         u"\"outcome\":\"usage\""_qs,
         u"usage error"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const CliRun run = RunInProcess(row.arguments);
        EXPECT_EQ(run.status, row.status);
        if (row.out.isEmpty())
            EXPECT_EQ(run.out, QString());
        else
            EXPECT_TRUE(run.out.contains(row.out)) << run.out.toStdString();
        if (row.err.isEmpty())
            EXPECT_EQ(run.err, QString());
        else
            EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
    }
}

TEST(RunCli, OutputFolderIsMadeWhenMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString nested = dir.filePath(u"a/b"_qs);
    // The one argument holds no address, so no job starts; the folder is made before any link runs.
    const CliRun run = RunInProcess({u"--json"_qs, u"-o"_qs, nested, u"no link"_qs});
    EXPECT_EQ(run.status, exit_status::Usage);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    const QJsonDocument record = QJsonDocument::fromJson(run.out.toUtf8());
    ASSERT_TRUE(record.isObject()) << run.out.toStdString();
    EXPECT_EQ(record[u"link"_qs].toString(), u"no link"_qs);
    EXPECT_EQ(record[u"outcome"_qs].toString(), u"usage"_qs);
    EXPECT_EQ(record[u"bytes"_qs].toInteger(), 0);
}

} // namespace
