/*
 * Runs the server from its arguments to its exit status. RunServer parses and checks the options,
 * reads the token, PEM, archive and cookie files, makes the folders, and then builds the JobBoard
 * and the HttpServer on top of it. It waits in an event loop until a stop, then ends the jobs
 * before the HTTP side. Each failure before the board exists goes through Usage with exit status
 * 2; a failed start of the HTTP side gives 1. The messages of all parts share one ErrLines.
 */
#include "server/RunServer.h"

#include "api/ShareHosts.h"
#include "job/FrontEndSetup.h"
#include "job/InterruptWatcher.h"
#include "save/DownloadArchive.h"
#include "save/OutputFolder.h"
#include "server/HttpServer.h"
#include "server/HttpSettings.h"
#include "server/JobBoard.h"
#include "server/ServerOptions.h"
#include "server/TokenFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <mutex>

namespace mirelo {

namespace {

constexpr QStringView ProgramName = u"mirelo-server";

// stderr as the server's threads share it: one line at a time, whole.
class ErrLines {
public:
    explicit ErrLines(QIODevice* err) : m_err(err) {}
    void Line(const QString& text) {
        const std::lock_guard lock(m_mutex);
        // Text and line break go out in one write under the lock, so that lines of two threads do
        // not mix. Without a stream the line is dropped.
        if (m_err)
            m_err->write((text + u'\n').toUtf8());
    }

private:
    QIODevice* m_err;
    std::mutex m_mutex;
};

// The hint at --help is for mistakes in the options themselves; callers pass false where a file or
// folder is at fault.
ServerResult Usage(ErrLines& err, const QString& error, bool tryHelp) {
    err.Line(u"mirelo-server: "_qs + error);
    if (tryHelp)
        err.Line(u"Try 'mirelo-server --help' for more information."_qs);
    return {server_exit::Usage, false};
}

std::optional<QByteArray> ReadPem(const QString& path, const QString& option, QString* error) {
    QFile file(path);
    // A certificate chain or a key is a few kilobytes; a larger file is the wrong one.
    constexpr qint64 MaxPemBytes = 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            u"%1: cannot read %2 (%3)"_qs.arg(option, QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    // One byte more than allowed is asked for, so that a file over the limit shows itself without
    // being read whole. The marker test catches a wrong file early; whether the PEM text is a
    // usable certificate or key is not decided here.
    QByteArray bytes = file.read(MaxPemBytes + 1);
    if (bytes.size() > MaxPemBytes || !bytes.contains("-----BEGIN ")) {
        *error = u"%1: %2 holds no PEM text"_qs.arg(option, QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// With HOME=/home/u and no absolute XDG_STATE_HOME the result is
// /home/u/.local/state/mirelo/jobs.json. HOME is looked at only in that case, so an absolute
// XDG_STATE_HOME works without it.
QString ServerRecordsPath(const EnvironmentVariable& variable) {
    QString state = variable(u"XDG_STATE_HOME"_qs);
    // The XDG rule: a relative value is ignored.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = variable(u"HOME"_qs);
        if (home.isEmpty())
            return {};
        state = home + u"/.local/state"_qs;
    }
    return state + u"/mirelo/jobs.json"_qs;
}

ServerResult RunServer(const QStringList& arguments, const ServerEnvironment& environment) {
    // The log callbacks below hold this object by reference, so it has to be declared before the
    // board and the server, which are destroyed first.
    ErrLines err(environment.err);
    const OptionsParseResult parsed =
        ParseServerArguments(arguments, [&](const JobOptions& commandLine, QString* error) {
            return LoadServerConfigFile(commandLine, environment.variable, error);
        });
    if (!parsed.error.isEmpty())
        return Usage(err, parsed.error, parsed.tryHelp);
    const JobOptions& options = parsed.options;
    // Help, version and a new token are answered before the checks, so they work with a setup that
    // could not serve yet. A bad argument is still reported first.
    if (options.help) {
        if (environment.out)
            environment.out->write(ServerHelpText().toUtf8());
        return {};
    }
    if (options.version) {
        if (environment.out)
            environment.out->write(VersionText(ProgramName));
        return {};
    }
    QString error;
    if (!options.newToken.isEmpty()) {
        if (!NewTokenFile(options.newToken, &error))
            return Usage(err, u"--new-token: "_qs + error, false);
        err.Line(u"mirelo-server: wrote a new token to %1; start with --token-file %1"_qs.arg(
            QDir::toNativeSeparators(options.newToken)));
        return {};
    }
    // Everything is checked and read before anything is made on disk or a port is taken.
    if (!CheckServerOptions(options, &error) || !CheckValues(options, &error))
        return Usage(err, error, true);
    // CheckServerOptions has parsed this text already; it is parsed again for its parts.
    const std::optional<ListenAddress> listen = ParseListen(options.listen, &error);
    if (!listen)
        return Usage(err, error, true);
    if (!CheckCaFile(options.caFile, &error))
        return Usage(err, error, false);

    // Stays without a value when no token file is given, which is different from an empty token.
    std::optional<QByteArray> token;
    if (!options.tokenFile.isEmpty()) {
        token = ReadTokenFile(options.tokenFile, &error);
        if (!token)
            return Usage(err, u"--token-file: "_qs + error, false);
    }
    QByteArray certificate;
    QByteArray key;
    // CheckServerOptions refused one of the pair without the other, so the certificate's path
    // stands for both.
    if (!options.tlsCert.isEmpty()) {
        const std::optional<QByteArray> readCertificate = ReadPem(options.tlsCert, u"--tls-cert"_qs, &error);
        // The key is read only after the certificate was, so that the error still names the file
        // that failed first.
        const std::optional<QByteArray> readKey =
            readCertificate ? ReadPem(options.tlsKey, u"--tls-key"_qs, &error) : std::nullopt;
        if (!readKey)
            return Usage(err, error, false);
        certificate = *readCertificate;
        key = *readKey;
    }

    const std::optional<QString> downloadDir = CheckOutputDir(options.outputDir, &error);
    if (!downloadDir)
        return Usage(err, error, false);
    auto archive = std::make_shared<DownloadArchive>();
    // Loading comes first, and the second check runs only when it succeeded. The archive reaches
    // the board only when the option was given.
    if (!options.archive.isEmpty() && (!archive->Load(options.archive, &error) ||
                                       !CheckArchiveWritable(options.archive, *downloadDir, &error)))
        return Usage(err, u"--archive: "_qs + error, false);
    std::optional<QList<Cookie>> cookies = CookiesOf(options, &error);
    if (!cookies)
        return Usage(err, error, false);
    // Only a warning: the server starts with such a template all the same.
    if (const QString warning = NameTemplateWarning(options); !warning.isEmpty())
        err.Line(warning);
    const std::shared_ptr<OutputFolder> folder = MakeOutputFolder(*downloadDir, &error);
    if (!folder)
        return Usage(err, error, false);

    const QString cachePath = SourceCacheFor(options, environment.variable);
    BoardSettings board;
    board.job = SettingsFor(options, std::move(*cookies), ProxyFor(options, environment.variable));
    // Kept here as well as in the board's settings, because it is saved to the cache path once the
    // jobs have ended.
    const std::shared_ptr<SourceStanding> standing =
        StandingFrom(cachePath, options, [&](const QString& line) { err.Line(line); });
    board.job.standing = standing;
    // Others may reach this server: it asks the service's share hosts first and never connects into this
    // machine or its networks, so that nobody can use it to reach what only it can.
    if (!options.anyHost) {
        board.job.publicAddressesOnly = true;
        board.job.firstHosts = ShareHosts();
        board.shareHosts = ShareHosts();
    } else {
        board.shareHosts.clear();
    }
    board.downloadDir = *downloadDir;
    board.folder = folder;
    if (!options.nameTemplate.isEmpty())
        board.name = NameTemplate::Parse(options.nameTemplate);
    if (!options.archive.isEmpty())
        board.archive = archive;
    board.lanes = options.jobs;
    board.maxQueue = options.maxQueue;
    board.recordsPath = ServerRecordsPath(environment.variable);
    if (options.verbose)
        board.log = [&err](const QString& line) { err.Line(line); };
    // Used for what a posted job leaves open; a job may set these for itself.
    board.defaults.format = options.format.value_or(RenditionChoice::Play);
    board.defaults.cover = options.cover;
    board.defaults.music = options.music;
    board.defaults.infoJson = options.writeInfoJson;
    // Without a records path there is no folder to make, and the server still starts.
    if (!board.recordsPath.isEmpty()) {
        const QString folderOfRecords = QFileInfo(board.recordsPath).absolutePath();
        if (QString why; !MakeFolders(folderOfRecords, &why))
            return Usage(err,
                         u"cannot make the folder of the job records %1 (%2)"_qs.arg(
                             QDir::toNativeSeparators(folderOfRecords), why),
                         false);
    }

    // The settings are moved away here, so everything in them must be set above this line.
    JobBoard jobs(std::move(board));
    // Records that could not be loaded cost a warning, not the start.
    if (QString warning; !jobs.Load(&warning))
        err.Line(u"warning: "_qs + warning);

    HttpSettings http(jobs);
    http.address = listen->host;
    http.port = listen->port;
    http.ipv6 = listen->ipv6;
    http.loopback = listen->loopback;
    http.token = token;
    http.tlsCertificate = certificate;
    http.tlsKey = key;
    http.insecureHttp = options.insecureHttp;
    http.serverNames = options.serverNames;
    http.anyHost = options.anyHost;
    http.maxConnections = options.maxConnections;
    http.folder = folder;
    if (options.verbose)
        http.log = [&err](const QString& line) { err.Line(line); };
    // Declared after the board, so on every return the server is destroyed while the board still
    // exists.
    HttpServer server(std::move(http));
    // The board is already loaded at this point, so it is shut down before the function returns.
    if (!server.Start(&error)) {
        jobs.Shutdown();
        err.Line(u"mirelo-server: "_qs + error);
        return {server_exit::CannotListen, false};
    }
    const QString scheme = server.Tls() ? u"https"_qs : u"http"_qs;
    ListenAddress shown = *listen;
    // With port 0 the system chose the port; the line printed below must show that one, as nothing
    // else tells the user where to connect.
    shown.port = server.Port();
    err.Line(u"mirelo-server: listening on %1://%2/"_qs.arg(scheme, ListenText(shown)));
    if (!listen->loopback && !server.Tls())
        err.Line(u"warning: plain HTTP off loopback (--insecure-http): the token and every answer cross the "
                 u"network in the clear"_qs);

    QEventLoop loop;
    if (environment.interrupts)
        QObject::connect(environment.interrupts, &InterruptWatcher::Interrupted, &loop,
                         [&loop] { loop.quit(); });
    // Blocks until the loop quits, which the interrupt watcher brings about when there is one.
    loop.exec();

    // The jobs first: a request that waits for one (a resolve) is answered, so that no connection thread
    // is left waiting while the HTTP side stops.
    const bool ended = jobs.Shutdown();
    server.Stop();
    // A failed save is only reported; the exit status stays that of a normal stop.
    if (!SaveStanding(cachePath, *standing, &error))
        err.Line(u"warning: "_qs + error);
    // Shutdown's result is passed on inverted: false from it means that a job is still running.
    return {server_exit::Stopped, !ended};
}

} // namespace mirelo
