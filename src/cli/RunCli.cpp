#include "cli/RunCli.h"

#include "cli/BatchFile.h"
#include "cli/CheckSources.h"
#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "cli/InterruptWatcher.h"
#include "job/ConfigFile.h"
#include "job/JobOptions.h"
#include "job/NameTemplate.h"
#include "net/CookiesFile.h"
#include "net/LibraryVersions.h"
#include "net/ProxyConfig.h"
#include "net/TrustStore.h"
#include "save/DownloadArchive.h"
#include "save/OutputFolder.h"
#include "save/SourceCache.h"
#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

constexpr QStringView ProgramName = u"mirelo-cli";

QString SystemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// Makes `path` and its missing parents; false with the system's reason for the first that fails.
bool MakeFolders(const QString& path, QString* error) {
    QStringList missing;
    QString folder = QDir::cleanPath(path);
    while (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& each : missing) {
        if (::mkdir(QFile::encodeName(each).constData(), 0777) != 0 && errno != EEXIST)
            return Fail(error, u"%1: %2"_qs.arg(QDir::toNativeSeparators(each), SystemError(errno)));
    }
    return true;
}

// The nearest folder of `path` and its parents that is there (or a link, or anything else that is not a
// folder, which then stops the making).
QString NearestExisting(const QString& path) {
    QString at = QDir::cleanPath(path);
    while (!QFileInfo::exists(at) && !QFileInfo(at).isSymLink()) {
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    return at;
}

// The folder the videos go to, as an absolute path ending with a separator, when it is there or can be
// made; nothing is made yet. No value, and why in `error` (when given), when it cannot be used.
std::optional<QString> CheckOutputDir(const QString& given, QString* error) {
    const QString path = QDir::cleanPath(QDir(given.isEmpty() ? QDir::currentPath() : given).absolutePath());
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    const auto fail = [&](const QString& why) {
        Fail(error, why);
        return std::optional<QString>();
    };
    if (info.exists() && !info.isDir())
        return fail(u"--output: %1 is not a folder"_qs.arg(shown));
    if (!info.exists()) {
        // The folders to make go below the nearest one that is there, which must be a folder that takes them.
        const QString base = NearestExisting(path);
        const QString baseShown = QDir::toNativeSeparators(base);
        if (QFileInfo(base).exists() && !QFileInfo(base).isDir())
            return fail(u"--output: cannot make the folder %1 (%2: %3)"_qs.arg(shown, baseShown,
                                                                               SystemError(ENOTDIR)));
        if (::access(QFile::encodeName(base).constData(), W_OK | X_OK) != 0)
            return fail(
                u"--output: cannot make the folder %1 (%2: %3)"_qs.arg(shown, baseShown, SystemError(errno)));
    } else if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        return fail(u"--output: cannot write to %1: %2"_qs.arg(shown, SystemError(errno)));
    }
    return path.endsWith(u'/') ? path : path + u'/';
}

// The archive must take lines before any video is fetched: an existing file is opened for appending (and
// closed unchanged), a missing one needs a folder it can be made in, which may be one the output folder
// brings along (`outputDir`, made later).
bool CheckArchiveWritable(const QString& path, const QString& outputDir, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != ENOENT)
        return Fail(error,
                    u"cannot write to %1: %2"_qs.arg(QDir::toNativeSeparators(path), SystemError(errno)));
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    const QString output = QDir::cleanPath(outputDir);
    const bool madeWithOutput =
        !QFileInfo::exists(folder) && (output == folder || output.startsWith(folder + u'/'));
    if (madeWithOutput)
        return true; // below a folder that is there and takes new ones, as the output's check found
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return Fail(error,
                    u"cannot make %1 in %2: %3"_qs.arg(QFileInfo(path).fileName(),
                                                       QDir::toNativeSeparators(folder), SystemError(errno)));
    return true;
}

// Problems with option values that would make every link fail the same way.
bool CheckValues(const JobOptions& options, QString* error) {
    if (!options.endpoint.isEmpty() && !options.endpoint.startsWith(u"http://", Qt::CaseInsensitive) &&
        !options.endpoint.startsWith(u"https://", Qt::CaseInsensitive))
        return Fail(error, u"--api-endpoint: %1 is no http(s) address"_qs.arg(options.endpoint));
    for (const QString& source : options.itemSources) {
        // The template's query may carry tokens: the message shows no more than the scheme it lacks.
        if (!source.startsWith(u"http://", Qt::CaseInsensitive) &&
            !source.startsWith(u"https://", Qt::CaseInsensitive))
            return Fail(error, u"--item-source: a template must be an http(s) address"_qs);
        if (HasControlCharacter(source))
            return Fail(error, u"--item-source: a template holds a control character"_qs);
    }
    return true;
}

// The extra roots must be certificates: a wrong file would otherwise fail every link, one by one. The
// store built here is the one every job then uses.
bool CheckCaFile(const QString& caFile, QString* error) {
    if (caFile.isEmpty())
        return true;
    const QFileInfo ca(caFile);
    if (!ca.isFile() || !ca.isReadable())
        return Fail(error, u"--ca-file: cannot read %1"_qs.arg(QDir::toNativeSeparators(caFile)));
    const std::shared_ptr<const TrustStore> store = TrustStore::For(ca.absoluteFilePath());
    if (!store->Error().isEmpty())
        return Fail(error, u"--ca-file: "_qs + store->Error());
    return true;
}

// An error in how the program was called: --help says how it is called.
CliResult UsageError(CliConsole& console, const QString& error) {
    console.ErrLine(u"%1: %2"_qs.arg(ProgramName, error));
    console.ErrLine(u"Try '%1 --help' for more information."_qs.arg(ProgramName));
    return {exit_status::Usage, false};
}

// A file or folder the run needs that cannot be used: the system's reason says what to do, --help would
// not.
CliResult SetupError(CliConsole& console, const QString& error) {
    console.ErrLine(u"%1: %2"_qs.arg(ProgramName, error));
    return {exit_status::Usage, false};
}

// Like coreutils' programs: output that did not reach stdout makes a run that would have succeeded fail.
CliResult WithOutputChecked(CliConsole& console, CliResult result) {
    if (!console.OutFailed())
        return result;
    console.ErrLine(u"%1: write error on stdout: %2"_qs.arg(ProgramName, console.OutError()));
    if (result.exitStatus == exit_status::Done)
        result.exitStatus = exit_status::Failed;
    return result;
}

// The cookies of --cookies, read once before any request; none without the option.
std::optional<QList<Cookie>> CookiesOf(const JobOptions& options, QString* error) {
    if (options.cookiesFile.isEmpty())
        return QList<Cookie>();
    std::optional<QList<Cookie>> read =
        ReadCookiesFile(options.cookiesFile, QDateTime::currentDateTimeUtc(), error);
    if (!read && error)
        *error = u"--cookies: "_qs + *error;
    return read;
}

// The run's standing of the item sources, with what the cache knows; with -v, a line for each of the run's
// sources that the cache puts last.
std::shared_ptr<SourceStanding> StandingFrom(const QString& cachePath, const JobOptions& options,
                                             CliConsole& console) {
    auto standing = std::make_shared<SourceStanding>();
    if (cachePath.isEmpty())
        return standing;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    standing->Restore(ReadSourceCache(cachePath, now));
    if (options.verbose) {
        for (const ItemSource& source : SettingsFor(options).sources) {
            for (const SourceStanding::Mark& mark : standing->Back()) {
                if (mark.key == source.Key())
                    console.ErrLine(u"item sources: %1 refused everyone %2 min ago (cache %3); asked last"_qs
                                        .arg(source.name)
                                        .arg(mark.since.secsTo(now) / 60)
                                        .arg(QDir::toNativeSeparators(cachePath)));
            }
        }
    }
    return standing;
}

// Puts what the run learned of the sources into the cache; a cache that cannot be written costs the run
// nothing but a warning.
void SaveStanding(const QString& cachePath, const SourceStanding& standing, CliConsole& console) {
    const SourceStanding::Learned learned = standing.LearnedHere();
    if (cachePath.isEmpty() || (learned.back.isEmpty() && learned.answered.isEmpty()))
        return;
    if (QString why; !WriteSourceCache(cachePath, learned, QDateTime::currentDateTimeUtc(), &why))
        console.ErrLine(u"%1: warning: the item sources' cache was not written: %2"_qs.arg(ProgramName, why));
}

CliConsole::StatusStyle StatusStyleFor(const JobOptions& options, const CliEnvironment& environment) {
    if (!environment.errIsTerminal || options.quiet || options.progressLines)
        return CliConsole::StatusStyle::None;
    if (environment.variable(u"TERM"_qs) == u"dumb")
        return CliConsole::StatusStyle::CarriageReturn;
    return CliConsole::StatusStyle::Erase;
}

// --version: the program's own line first, which packaging reads, then the libraries it runs with.
QByteArray VersionText() {
    QStringList lines{u"%1 %2"_qs.arg(ProgramName, QStringLiteral(MIRELO_VERSION))};
    lines += NetworkLibraryVersions();
    lines.append(u"Qt "_qs + QString::fromLatin1(qVersion()));
    return (lines.join(u'\n') + u'\n').toUtf8();
}

} // namespace

CliResult RunCli(const QStringList& arguments, const CliEnvironment& environment) {
    CliConsole console(*environment.out, *environment.err, environment.errIsTerminal);
    const CliParseResult parsed =
        ParseCliArguments(arguments, [&](const JobOptions& commandLine, QString* error) {
            return LoadConfigFile(commandLine, environment.variable, error);
        });
    if (!parsed.error.isEmpty())
        return parsed.tryHelp ? UsageError(console, parsed.error) : SetupError(console, parsed.error);
    const JobOptions& options = parsed.options;
    console.SetStatusStyle(StatusStyleFor(options, environment));
    if (options.help) {
        console.Out(CliHelpText().toUtf8());
        return WithOutputChecked(console, {exit_status::Done, false});
    }
    if (options.version) {
        console.Out(VersionText());
        return WithOutputChecked(console, {exit_status::Done, false});
    }
    // Everything is checked and read before anything is made on disk: a run that ends here leaves the disk
    // as it found it.
    QString error;
    if (!CheckValues(options, &error))
        return UsageError(console, error);
    if (!CheckCaFile(options.caFile, &error))
        return SetupError(console, error);

    if (options.rmCacheDir) {
        const QString path = SourceCachePath(environment.variable);
        if (!path.isEmpty() && !RemoveSourceCache(path, &error))
            return SetupError(console, u"--rm-cache-dir: "_qs + error);
        if (!options.quiet && !path.isEmpty())
            console.ErrLine(u"emptied the item sources' cache %1"_qs.arg(QDir::toNativeSeparators(path)));
        if (options.inputs.isEmpty() && options.batchFiles.isEmpty())
            return WithOutputChecked(console, {exit_status::Done, false});
    }
    const QString cachePath = options.noCacheDir ? QString() : SourceCachePath(environment.variable);
    const std::shared_ptr<SourceStanding> standing = StandingFrom(cachePath, options, console);
    const ProxyConfig proxy = options.proxy ? ProxyConfig::Given(*options.proxy, environment.variable)
                                            : ProxyConfig::FromEnvironment(environment.variable);

    if (options.checkSources) {
        std::optional<QList<Cookie>> cookies = CookiesOf(options, &error);
        if (!cookies)
            return SetupError(console, error);
        JobSettings settings = SettingsFor(options, std::move(*cookies), proxy);
        settings.standing = standing;
        const int status =
            RunCheckSources(options.inputs.front(), settings, console, options.quiet, environment.interrupts);
        SaveStanding(cachePath, *standing, console);
        return WithOutputChecked(console, {status, false});
    }

    const std::optional<QString> downloadDir = CheckOutputDir(options.outputDir, &error);
    if (!downloadDir)
        return SetupError(console, error);

    QStringList inputs = options.inputs;
    QBuffer noInput;
    for (const QString& batch : options.batchFiles) {
        if (!ReadBatchFile(batch, environment.in ? *environment.in : noInput, &inputs, &error))
            return SetupError(console, error);
    }
    if (inputs.isEmpty())
        return UsageError(console, u"no link given (the batch files hold none)"_qs);
    DownloadArchive archive;
    if (!options.archive.isEmpty() && !archive.Load(options.archive, &error))
        return SetupError(console, u"--archive: "_qs + error);
    if (!options.archive.isEmpty() && !CheckArchiveWritable(options.archive, *downloadDir, &error))
        return SetupError(console, u"--archive: "_qs + error);

    // Read once, before any job; each job's store gets its own copy.
    std::optional<QList<Cookie>> cookies = CookiesOf(options, &error);
    if (!cookies)
        return SetupError(console, error);

    // A file name's template that ends in an extension would give "NAME.mp4.mp4": it was dropped.
    if (!options.nameTemplate.isEmpty()) {
        if (const std::optional<NameTemplate> name = NameTemplate::Parse(options.nameTemplate);
            name && !name->DroppedExtension().isEmpty())
            console.ErrLine(
                u"warning: --name ends in %1, which each file gets from its bytes: dropped"_qs.arg(
                    name->DroppedExtension()));
    }
    // A run that resolves only makes no folder and touches none: the jobs never reach one.
    std::shared_ptr<OutputFolder> folder;
    if (!ResolvesOnly(options)) {
        if (QString why; !MakeFolders(*downloadDir, &why))
            return SetupError(console, u"--output: cannot make the folder %1 (%2)"_qs.arg(
                                           QDir::toNativeSeparators(*downloadDir), why));
        // Opened once: every job writes relative to this handle, so the folder cannot be swapped for a link
        // between two videos of a batch.
        folder = OutputFolder::Open(*downloadDir, &error);
        if (!folder)
            return SetupError(console, u"--output: "_qs + error);
        folder->RemoveStaleParts();
    }

    CliRunner runner(options, inputs, *downloadDir, folder, console, environment.opener,
                     options.archive.isEmpty() ? nullptr : &archive, std::move(*cookies), proxy, standing);
    if (environment.interrupts)
        QObject::connect(environment.interrupts, &InterruptWatcher::Interrupted, &runner,
                         &CliRunner::Interrupt);
    CliResult result;
    result.exitStatus = runner.Run();
    result.jobsStillRunning = runner.JobsStillRunning();
    // A job still running after an interrupt may yet change the standing: what it knows so far is kept.
    SaveStanding(cachePath, *standing, console);
    return WithOutputChecked(console, result);
}

} // namespace mirelo
