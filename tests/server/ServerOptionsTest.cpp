#include "server/ServerOptions.h"

#include "job/ConfigFile.h"
#include "job/JobOptions.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ShareSample.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

using test::ShareLink;

// A command line of mirelo-server over its config file at ${XDG_CONFIG_HOME}/mirelo/server.
struct CommandLineRow {
    const char* name;
    QStringList arguments;
    QByteArray config = {}; // the server's config file; empty: none
    // The whole error, CONFIG standing for the config file's path; empty: the command line is sound.
    QString error = {};
    // Checks the options; HOME in expected values is the home folder.
    std::function<void(const JobOptions&, const QString& home)> check = {};
};

const CommandLineRow CommandLineRows[] = {
    {.name = "no options give the safe defaults",
     .arguments = {u"-o"_qs, u"/srv/m"_qs},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.listen, u"127.0.0.1:8765"_qs);
             EXPECT_EQ(o.tokenFile, QString());
             EXPECT_FALSE(o.insecureHttp);
             EXPECT_FALSE(o.anyHost);
             EXPECT_EQ(o.serverNames, QStringList());
             EXPECT_EQ(o.maxQueue, 1000);
             EXPECT_EQ(o.maxConnections, 64);
             EXPECT_EQ(o.jobs, 1);
         }},
    {.name = "the server's own options land in their fields",
     .arguments = {u"--listen"_qs, u"0.0.0.0:9000"_qs, u"--token-file"_qs, u"/t/token"_qs,
                   u"--tls-cert=c.pem"_qs, u"--tls-key"_qs, u"k.pem"_qs, u"--insecure-http"_qs,
                   u"--server-name"_qs, u"nas.lan"_qs, u"--server-name=[::1]"_qs, u"--any-host"_qs,
                   u"--max-queue"_qs, u"5"_qs, u"--max-connections=10000"_qs, u"-o"_qs, u"/srv/m"_qs},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.listen, u"0.0.0.0:9000"_qs);
             EXPECT_EQ(o.tokenFile, u"/t/token"_qs);
             EXPECT_EQ(o.tlsCert, u"c.pem"_qs);
             EXPECT_EQ(o.tlsKey, u"k.pem"_qs);
             EXPECT_TRUE(o.insecureHttp);
             EXPECT_EQ(o.serverNames, (QStringList{u"nas.lan"_qs, u"[::1]"_qs}));
             EXPECT_TRUE(o.anyHost);
             EXPECT_EQ(o.maxQueue, 5);
             EXPECT_EQ(o.maxConnections, 10000);
             EXPECT_EQ(o.outputDir, u"/srv/m"_qs);
         }},
    {.name = "the shared options land in their fields",
     .arguments = {u"-j4"_qs,
                   u"--name"_qs,
                   u"{author}/{id}"_qs,
                   u"--archive=ids.txt"_qs,
                   u"-f"_qs,
                   u"best"_qs,
                   u"--cover"_qs,
                   u"--music"_qs,
                   u"--write-info-json"_qs,
                   u"--item-source"_qs,
                   u"https://a.example/{id}"_qs,
                   u"--user-agent"_qs,
                   u"UA/1"_qs,
                   u"--referer="_qs,
                   u"--no-cache-dir"_qs,
                   u"--cookies"_qs,
                   u"c.txt"_qs,
                   u"--ca-file"_qs,
                   u"ca.pem"_qs,
                   u"--proxy"_qs,
                   u"socks5h://127.0.0.1:1080"_qs,
                   u"--max-size=1G"_qs,
                   u"--max-image-size"_qs,
                   u"2M"_qs,
                   u"--max-music-size"_qs,
                   u"3K"_qs,
                   u"--sleep-interval"_qs,
                   u"1.5"_qs,
                   u"--max-sleep-interval=3"_qs,
                   u"--limit-rate"_qs,
                   u"1M"_qs,
                   u"--retries"_qs,
                   u"0"_qs,
                   u"--connect-timeout"_qs,
                   u"2"_qs,
                   u"-v"_qs,
                   u"-o"_qs,
                   u"/srv/m"_qs},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.jobs, 4);
             EXPECT_EQ(o.nameTemplate, u"{author}/{id}"_qs);
             EXPECT_EQ(o.archive, u"ids.txt"_qs);
             EXPECT_EQ(o.format, RenditionChoice::Best);
             EXPECT_TRUE(o.cover);
             EXPECT_TRUE(o.music);
             EXPECT_TRUE(o.writeInfoJson);
             EXPECT_EQ(o.itemSources, QStringList{u"https://a.example/{id}"_qs});
             EXPECT_EQ(o.userAgent, u"UA/1"_qs);
             EXPECT_EQ(o.referer, std::optional<QString>(QString()));
             EXPECT_TRUE(o.noCacheDir);
             EXPECT_EQ(o.cookiesFile, u"c.txt"_qs);
             EXPECT_EQ(o.caFile, u"ca.pem"_qs);
             EXPECT_EQ(o.proxy, std::optional<QString>(u"socks5h://127.0.0.1:1080"_qs));
             EXPECT_EQ(o.maxVideoBytes, qint64{1} << 30);
             EXPECT_EQ(o.maxImageBytes, qint64{2} << 20);
             EXPECT_EQ(o.maxMusicBytes, qint64{3} << 10);
             EXPECT_EQ(o.sleepIntervalMs, 1500);
             EXPECT_EQ(o.maxSleepIntervalMs, std::optional<qint64>(3000));
             EXPECT_EQ(o.limitRate, qint64{1} << 20);
             EXPECT_EQ(o.retries, 0);
             EXPECT_EQ(o.connectTimeoutMs, std::optional<qint64>(2000));
             EXPECT_TRUE(o.verbose);
         }},
    {.name = "a long name cut short names a server option",
     .arguments = {u"--max-c"_qs, u"16"_qs, u"--tls-c"_qs, u"c.pem"_qs, u"-o/srv/m"_qs},
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.maxConnections, 16);
             EXPECT_EQ(o.tlsCert, u"c.pem"_qs);
         }},
    {.name = "new token is read",
     .arguments = {u"--new-token"_qs, u"/t/new"_qs},
     .check = [](const JobOptions& o, const QString&) { EXPECT_EQ(o.newToken, u"/t/new"_qs); }},
    {.name = "help answers with anything after it",
     .arguments = {u"--help"_qs, ShareLink},
     .check = [](const JobOptions& o, const QString&) { EXPECT_TRUE(o.help); }},
    // Values refused.
    {.name = "a queue of none",
     .arguments = {u"--max-queue"_qs, u"0"_qs},
     .error = u"--max-queue needs a number from 1 to 100000"_qs},
    {.name = "a queue beyond the bound",
     .arguments = {u"--max-queue=100001"_qs},
     .error = u"--max-queue needs a number from 1 to 100000"_qs},
    {.name = "connections that are no number",
     .arguments = {u"--max-connections"_qs, u"many"_qs},
     .error = u"--max-connections needs a number from 1 to 10000"_qs},
    {.name = "a listen address without a port",
     .arguments = {u"--listen"_qs, u"127.0.0.1"_qs},
     .error = u"--listen: 127.0.0.1 has no port (ADDR:PORT, as 127.0.0.1:8765)"_qs},
    {.name = "a listen address by name",
     .arguments = {u"--listen=nas.lan:8765"_qs},
     .error = u"--listen: nas.lan:8765: nas.lan is a name; give a numeric address (127.0.0.1, 0.0.0.0, "
              "[::1], [::]) or localhost: a name may stand for several addresses"_qs},
    {.name = "a server name with a port",
     .arguments = {u"--server-name"_qs, u"nas.lan:8765"_qs},
     .error = u"--server-name: \"nas.lan:8765\" is no host name (letters, digits, - and ., or an IPv6 "
              "address in brackets; no port)"_qs},
    {.name = "a server name that is no IPv6 address in brackets",
     .arguments = {u"--server-name=[nas]"_qs},
     .error = u"--server-name: \"[nas]\" is no host name (letters, digits, - and ., or an IPv6 address in "
              "brackets; no port)"_qs},
    {.name = "a link on the command line",
     .arguments = {u"-o"_qs, u"/srv/m"_qs, ShareLink},
     .error = u"mirelo-server takes no link on its command line (\""_qs + ShareLink +
              u"\"): post links to /api/jobs or paste them into its page"_qs},
    {.name = "a switch of the server takes no value",
     .arguments = {u"--any-host=yes"_qs},
     .error = u"--any-host takes no value"_qs},
    // The config file.
    {.name = "the server's config file is read",
     .arguments = {},
     .config = "--listen 0.0.0.0:9000 --token-file ~/token\n--server-name nas.lan\n-o ~/Served --cover\n",
     .check =
         [](const JobOptions& o, const QString& home) {
             EXPECT_EQ(o.listen, u"0.0.0.0:9000"_qs);
             EXPECT_EQ(o.tokenFile, home + u"/token"_qs);
             EXPECT_EQ(o.serverNames, QStringList{u"nas.lan"_qs});
             EXPECT_EQ(o.outputDir, home + u"/Served"_qs);
             EXPECT_TRUE(o.cover);
         }},
    {.name = "the command line wins over the config file",
     .arguments = {u"--listen=[::1]:1"_qs, u"--server-name"_qs, u"b.lan"_qs, u"--no-insecure-http"_qs,
                   u"-o"_qs, u"/from/args"_qs},
     .config = "--listen 0.0.0.0:9000 --max-queue 5 --server-name a.lan --insecure-http -o /from/file\n",
     .check =
         [](const JobOptions& o, const QString&) {
             EXPECT_EQ(o.listen, u"[::1]:1"_qs);
             EXPECT_EQ(o.maxQueue, 5);
             EXPECT_EQ(o.serverNames, QStringList{u"b.lan"_qs});
             EXPECT_FALSE(o.insecureHttp);
             EXPECT_EQ(o.outputDir, u"/from/args"_qs);
         }},
    {.name = "ignore config reads no file",
     .arguments = {u"--ignore-config"_qs, u"-o"_qs, u"/srv/m"_qs},
     .config = "--bogus\n",
     .check = [](const JobOptions& o, const QString&) { EXPECT_EQ(o.listen, u"127.0.0.1:8765"_qs); }},
    {.name = "a bad value in the config file is named by its line",
     .arguments = {},
     .config = "-o /srv/m\n\n--max-connections 0\n",
     .error = u"CONFIG:3: --max-connections needs a number from 1 to 10000"_qs},
    {.name = "a new token cannot stand in the config file",
     .arguments = {},
     .config = "--new-token /t/new\n",
     .error = u"CONFIG:1: --new-token cannot be given in the config file"_qs},
    {.name = "a link cannot stand in the config file",
     .arguments = {},
     .config = "-o /srv/m " + ShareLink.toUtf8() + "\n",
     .error = u"CONFIG:1: a link or share text cannot be given in the config file (\""_qs + ShareLink +
              u"\"); post it to /api/jobs or paste it into the page"_qs},
    {.name = "a mirelo-cli option in the config file",
     .arguments = {},
     .config = "--json\n",
     .error = u"CONFIG:1: unknown option --json"_qs},
};

class ServerCommandLineTest : public testing::TestWithParam<CommandLineRow> {};

TEST_P(ServerCommandLineTest, ReadsOrRefuses) {
    const CommandLineRow& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.path() + u"/home"_qs;
    const QString xdg = dir.path() + u"/xdg"_qs;
    ASSERT_TRUE(QDir().mkpath(xdg + u"/mirelo"_qs));
    ASSERT_TRUE(QDir().mkpath(home));
    // mirelo-cli's file beside it would fail every row if the server read it.
    test::WriteBytes(xdg + u"/mirelo/config"_qs, "--bogus\n");
    const QString path = xdg + u"/mirelo/server"_qs;
    if (!row.config.isEmpty())
        test::WriteBytes(path, row.config);
    const QHash<QString, QString> variables{{u"HOME"_qs, home}, {u"XDG_CONFIG_HOME"_qs, xdg}};

    const OptionsParseResult parsed =
        ParseServerArguments(row.arguments, [&](const JobOptions& commandLine, QString* error) {
            return LoadServerConfigFile(
                commandLine, [&](const QString& name) { return variables.value(name); }, error);
        });

    if (!row.error.isEmpty()) {
        EXPECT_EQ(parsed.error, QString(row.error).replace(u"CONFIG"_qs, path));
        EXPECT_TRUE(parsed.tryHelp);
        return;
    }
    ASSERT_EQ(parsed.error, QString());
    row.check(parsed.options, home);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerCommandLineTest, testing::ValuesIn(CommandLineRows),
                         mirelo::test::RowName{});

// mirelo-cli's options that resolve only, act on the terminal or act once: the server has none of them.
struct CliOnlyRow {
    const char* name;
    QStringList arguments;
    QString error;
};

const CliOnlyRow CliOnlyRows[] = {
    {.name = "json", .arguments = {u"--json"_qs}, .error = u"unknown option --json"_qs},
    {.name = "get url", .arguments = {u"-g"_qs}, .error = u"unknown option -g"_qs},
    {.name = "simulate", .arguments = {u"-s"_qs}, .error = u"unknown option -s"_qs},
    {.name = "print", .arguments = {u"--print"_qs, u"{id}"_qs}, .error = u"unknown option --print"_qs},
    {.name = "quiet", .arguments = {u"-q"_qs}, .error = u"unknown option -q"_qs},
    {.name = "open", .arguments = {u"--open"_qs}, .error = u"unknown option --open"_qs},
    {.name = "batch file", .arguments = {u"-a"_qs, u"links.txt"_qs}, .error = u"unknown option -a"_qs},
    {.name = "overwrite", .arguments = {u"--overwrite"_qs}, .error = u"unknown option --overwrite"_qs},
    {.name = "check sources",
     .arguments = {u"--check-sources"_qs},
     .error = u"unknown option --check-sources"_qs},
    {.name = "rm cache dir",
     .arguments = {u"--rm-cache-dir"_qs},
     .error = u"unknown option --rm-cache-dir"_qs},
    {.name = "progress lines",
     .arguments = {u"--progress-lines"_qs},
     .error = u"unknown option --progress-lines"_qs},
};

class ServerCliOnlyTest : public testing::TestWithParam<CliOnlyRow> {};

TEST_P(ServerCliOnlyTest, IsRefused) {
    const CliOnlyRow& row = GetParam();
    const OptionsParseResult parsed = ParseServerArguments(row.arguments);
    EXPECT_EQ(parsed.error, row.error);
    EXPECT_TRUE(parsed.tryHelp);
    // mirelo-cli still takes it.
    const CliParseResult cli = ParseCliArguments(row.arguments + QStringList{ShareLink});
    EXPECT_EQ(cli.error, QString());
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerCliOnlyTest, testing::ValuesIn(CliOnlyRows), mirelo::test::RowName{});

TEST(ServerHelp, NamesEveryOptionOnceWithinEightyColumns) {
    const QString help = ServerHelpText();
    EXPECT_TRUE(help.startsWith(u"Usage: mirelo-server [options]\n"_qs));
    QSet<QString> longNames;
    QSet<QChar> shortNames;
    for (const OptionRow& row : ServerOptionTable()) {
        EXPECT_FALSE(longNames.contains(row.longName)) << row.longName.toStdString();
        longNames.insert(row.longName);
        if (!row.shortName.isNull()) {
            EXPECT_FALSE(shortNames.contains(row.shortName)) << row.longName.toStdString();
            shortNames.insert(row.shortName);
        }
        EXPECT_TRUE(help.contains(u"--"_qs + row.longName + (row.valueName.isEmpty() ? u"  "_qs : u" "_qs)))
            << row.longName.toStdString();
    }
    for (const QString& line : help.split(u'\n'))
        EXPECT_LE(line.size(), 79) << line.toStdString();
    // The config file's paragraph names the server's file and its --no- forms.
    EXPECT_TRUE(help.contains(u"${XDG_CONFIG_HOME:-~/.config}/mirelo/server"_qs));
    EXPECT_TRUE(help.simplified().contains(u"--no-insecure-http"_qs));
    EXPECT_FALSE(help.contains(u"--json"_qs));
}

TEST(ServerOutputDir, IsTheDownloadFolderAndMireloWhenNotGiven) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString downloads = dir.path() + u"/Téléchargements"_qs;
    test::WriteBytes(dir.path() + u"/user-dirs.dirs"_qs, "XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const OptionsParseResult parsed = ParseServerArguments({u"--ignore-config"_qs});
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    ASSERT_EQ(parsed.error, QString());
    EXPECT_EQ(parsed.options.outputDir, downloads + u"/Mirelo/"_qs);
}

struct ListenRow {
    const char* name;
    QString text;
    QString error = {}; // the whole error; empty: read
    QString host = {};
    quint16 port = 0;
    bool ipv6 = false;
    bool loopback = false;
};

const ListenRow ListenRows[] = {
    {.name = "IPv4 loopback",
     .text = u"127.0.0.1:8765"_qs,
     .host = u"127.0.0.1"_qs,
     .port = 8765,
     .loopback = true},
    {.name = "the rest of 127 8 is loopback",
     .text = u"127.255.0.9:80"_qs,
     .host = u"127.255.0.9"_qs,
     .port = 80,
     .loopback = true},
    {.name = "every IPv4 address", .text = u"0.0.0.0:8765"_qs, .host = u"0.0.0.0"_qs, .port = 8765},
    {.name = "a private address", .text = u"192.168.1.20:8765"_qs, .host = u"192.168.1.20"_qs, .port = 8765},
    {.name = "IPv6 loopback",
     .text = u"[::1]:8765"_qs,
     .host = u"::1"_qs,
     .port = 8765,
     .ipv6 = true,
     .loopback = true},
    {.name = "every IPv6 address", .text = u"[::]:8765"_qs, .host = u"::"_qs, .port = 8765, .ipv6 = true},
    {.name = "a mapped IPv4 loopback is not taken for loopback",
     .text = u"[::ffff:127.0.0.1]:80"_qs,
     .host = u"::ffff:127.0.0.1"_qs,
     .port = 80,
     .ipv6 = true},
    {.name = "localhost",
     .text = u"localhost:8765"_qs,
     .host = u"127.0.0.1"_qs,
     .port = 8765,
     .loopback = true},
    {.name = "localhost in capitals",
     .text = u"LocalHost:1"_qs,
     .host = u"127.0.0.1"_qs,
     .port = 1,
     .loopback = true},
    {.name = "port 0 takes any free port",
     .text = u"127.0.0.1:0"_qs,
     .host = u"127.0.0.1"_qs,
     .loopback = true},
    {.name = "the highest port",
     .text = u"[::1]:65535"_qs,
     .host = u"::1"_qs,
     .port = 65535,
     .ipv6 = true,
     .loopback = true},
    // Refused.
    {.name = "nothing", .text = u""_qs, .error = u"no address given (ADDR:PORT, as 127.0.0.1:8765)"_qs},
    {.name = "no port",
     .text = u"127.0.0.1"_qs,
     .error = u"127.0.0.1 has no port (ADDR:PORT, as 127.0.0.1:8765)"_qs},
    {.name = "an empty port",
     .text = u"127.0.0.1:"_qs,
     .error = u"127.0.0.1: has no port (ADDR:PORT, as 127.0.0.1:8765)"_qs},
    {.name = "no address",
     .text = u":8765"_qs,
     .error = u":8765 has no address (ADDR:PORT, as 127.0.0.1:8765)"_qs},
    {.name = "a port above 65535",
     .text = u"127.0.0.1:65536"_qs,
     .error = u"127.0.0.1:65536: the port must be a number from 0 to 65535"_qs},
    {.name = "a port with a sign",
     .text = u"127.0.0.1:+80"_qs,
     .error = u"127.0.0.1:+80: the port must be a number from 0 to 65535"_qs},
    {.name = "a bracketed address without a port",
     .text = u"[::1]"_qs,
     .error = u"[::1] has no port (ADDR:PORT, as [::1]:8765)"_qs},
    {.name = "an IPv6 address without brackets",
     .text = u"::1:8765"_qs,
     .error = u"::1:8765: an IPv6 address goes in brackets, as [::1]:8765"_qs},
    {.name = "an unclosed bracket",
     .text = u"[::1:8765"_qs,
     .error = u"[::1:8765: the [ of the IPv6 address is not closed"_qs},
    {.name = "an IPv4 address in brackets",
     .text = u"[127.0.0.1]:80"_qs,
     .error = u"[127.0.0.1]:80: 127.0.0.1 is no IPv6 address"_qs},
    {.name = "an IPv6 zone",
     .text = u"[fe80::1%eth0]:80"_qs,
     .error = u"[fe80::1%eth0]:80: fe80::1%eth0 is no IPv6 address"_qs},
    {.name = "a name other than localhost",
     .text = u"localhost.localdomain:80"_qs,
     .error =
         u"localhost.localdomain:80: localhost.localdomain is a name; give a numeric address (127.0.0.1, "
         "0.0.0.0, [::1], [::]) or localhost: a name may stand for several addresses"_qs},
    {.name = "a short IPv4 form", .text = u"127.1:80"_qs, .error = u"127.1:80: 127.1 is no IPv4 address"_qs},
    {.name = "an octet above 255",
     .text = u"256.0.0.1:80"_qs,
     .error = u"256.0.0.1:80: 256.0.0.1 is no IPv4 address"_qs},
    {.name = "white space before the address",
     .text = u" 127.0.0.1:80"_qs,
     .error = u" 127.0.0.1:80:  127.0.0.1 is no IPv4 address"_qs},
    {.name = "garbage", .text = u"!!:80"_qs, .error = u"!!:80: !! is no IPv4 address"_qs},
};

class ParseListenTest : public testing::TestWithParam<ListenRow> {};

TEST_P(ParseListenTest, ReadsOrRefuses) {
    const ListenRow& row = GetParam();
    QString error;
    const std::optional<ListenAddress> address = ParseListen(row.text, &error);
    EXPECT_EQ(error, row.error);
    if (!row.error.isEmpty()) {
        EXPECT_FALSE(address);
        return;
    }
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, row.host);
    EXPECT_EQ(address->port, row.port);
    EXPECT_EQ(address->ipv6, row.ipv6);
    EXPECT_EQ(address->loopback, row.loopback);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParseListenTest, testing::ValuesIn(ListenRows), mirelo::test::RowName{});

struct SafetyRow {
    const char* name;
    QStringList arguments;    // after "--ignore-config -o /srv/m"
    QString error = {};       // the whole error; empty: the server may start
    bool noOutputDir = false; // the system named no download folder
};

const SafetyRow SafetyRows[] = {
    {.name = "loopback needs nothing", .arguments = {}},
    {.name = "localhost needs nothing", .arguments = {u"--listen=localhost:0"_qs}},
    {.name = "IPv6 loopback needs nothing", .arguments = {u"--listen=[::1]:8765"_qs}},
    {.name = "loopback beyond 127 0 0 1 needs nothing", .arguments = {u"--listen=127.8.0.1:8765"_qs}},
    {.name = "every address without a token",
     .arguments = {u"--listen=0.0.0.0:8765"_qs, u"--insecure-http"_qs},
     .error = u"listening on 0.0.0.0:8765 needs --token-file (mirelo-server --new-token FILE makes one)"_qs},
    {.name = "every IPv6 address without a token",
     .arguments = {u"--listen=[::]:8765"_qs, u"--tls-cert=c"_qs, u"--tls-key=k"_qs},
     .error = u"listening on [::]:8765 needs --token-file (mirelo-server --new-token FILE makes one)"_qs},
    {.name = "a mapped loopback without a token",
     .arguments = {u"--listen=[::ffff:127.0.0.1]:8765"_qs},
     .error =
         u"listening on [::ffff:127.0.0.1]:8765 needs --token-file (mirelo-server --new-token FILE makes "
         "one)"_qs},
    {.name = "a token over plain HTTP off loopback",
     .arguments = {u"--listen=192.168.1.2:8765"_qs, u"--token-file=t"_qs},
     .error = u"listening on 192.168.1.2:8765 needs --tls-cert and --tls-key, or --insecure-http to send the "
              "token in the clear"_qs},
    {.name = "a token and a certificate without its key off loopback",
     .arguments = {u"--listen=0.0.0.0:8765"_qs, u"--token-file=t"_qs, u"--tls-cert=c"_qs},
     .error = u"--tls-cert needs --tls-key"_qs},
    {.name = "a token over HTTPS off loopback",
     .arguments = {u"--listen=0.0.0.0:8765"_qs, u"--token-file=t"_qs, u"--tls-cert=c"_qs, u"--tls-key=k"_qs}},
    {.name = "a token over plain HTTP asked for",
     .arguments = {u"--listen=0.0.0.0:8765"_qs, u"--token-file=t"_qs, u"--insecure-http"_qs}},
    {.name = "a certificate without its key",
     .arguments = {u"--tls-cert=c"_qs},
     .error = u"--tls-cert needs --tls-key"_qs},
    {.name = "a key without its certificate",
     .arguments = {u"--tls-key=k"_qs},
     .error = u"--tls-key needs --tls-cert"_qs},
    {.name = "HTTPS and plain HTTP at once",
     .arguments = {u"--tls-cert=c"_qs, u"--tls-key=k"_qs, u"--insecure-http"_qs},
     .error = u"--insecure-http serves plain HTTP, --tls-cert and --tls-key HTTPS: give one of the two"_qs},
    {.name = "a name with a place in a run",
     .arguments = {u"--name={author}/{n}-{id}"_qs},
     .error = u"--name: {n}, a link's place in a run of mirelo-cli, has no meaning for the server's jobs, "
              "which come one by one"_qs},
    {.name = "a name of the item's fields", .arguments = {u"--name={author}/{date}-{id}"_qs}},
    {.name = "no download folder known",
     .arguments = {},
     .error = u"--output: this system names no download folder; give one with -o DIR"_qs,
     .noOutputDir = true},
};

class CheckServerOptionsTest : public testing::TestWithParam<SafetyRow> {};

TEST_P(CheckServerOptionsTest, StartsOnlyWhenSafe) {
    const SafetyRow& row = GetParam();
    const OptionsParseResult parsed =
        ParseServerArguments(QStringList{u"--ignore-config"_qs, u"-o"_qs, u"/srv/m"_qs} + row.arguments);
    ASSERT_EQ(parsed.error, QString());
    JobOptions options = parsed.options;
    if (row.noOutputDir)
        options.outputDir.clear();
    QString error;
    EXPECT_EQ(CheckServerOptions(options, &error), row.error.isEmpty());
    EXPECT_EQ(error, row.error);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckServerOptionsTest, testing::ValuesIn(SafetyRows),
                         mirelo::test::RowName{});

} // namespace
