#include "cli/RunCli.h"

#include "cli/BatchFile.h"
#include "cli/CheckSources.h"
#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "job/ConfigFile.h"
#include "job/FrontEndSetup.h"
#include "job/InterruptWatcher.h"
#include "job/JobOptions.h"
#include "save/DownloadArchive.h"
#include "save/OutputFolder.h"
#include "save/SourceCache.h"

#include <QBuffer>
#include <QDir>
#include <optional>

namespace mirelo {

namespace {

constexpr QStringView ProgramName = u"mirelo-cli";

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

// Puts what the run learned of the sources into the cache; a cache that cannot be written costs the run
// nothing but a warning.
void SaveStandingOrWarn(const QString& cachePath, const SourceStanding& standing, CliConsole& console) {
    if (QString why; !SaveStanding(cachePath, standing, &why))
        console.ErrLine(u"%1: warning: the item sources' cache was not written: %2"_qs.arg(ProgramName, why));
}

CliConsole::StatusStyle StatusStyleFor(const JobOptions& options, const CliEnvironment& environment) {
    if (!environment.errIsTerminal || options.quiet || options.progressLines)
        return CliConsole::StatusStyle::None;
    if (environment.variable(u"TERM"_qs) == u"dumb")
        return CliConsole::StatusStyle::CarriageReturn;
    return CliConsole::StatusStyle::Erase;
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
        console.Out(VersionText(ProgramName));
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
    const QString cachePath = SourceCacheFor(options, environment.variable);
    const std::shared_ptr<SourceStanding> standing =
        StandingFrom(cachePath, options, [&](const QString& line) { console.ErrLine(line); });
    const ProxyConfig proxy = ProxyFor(options, environment.variable);

    if (options.checkSources) {
        std::optional<QList<Cookie>> cookies = CookiesOf(options, &error);
        if (!cookies)
            return SetupError(console, error);
        JobSettings settings = SettingsFor(options, std::move(*cookies), proxy);
        settings.standing = standing;
        const int status =
            RunCheckSources(options.inputs.front(), settings, console, options.quiet, environment.interrupts);
        SaveStandingOrWarn(cachePath, *standing, console);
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
    if (const QString warning = NameTemplateWarning(options); !warning.isEmpty())
        console.ErrLine(warning);
    // A run that resolves only makes no folder and touches none: the jobs never reach one.
    std::shared_ptr<OutputFolder> folder;
    if (!ResolvesOnly(options)) {
        // Opened once: every job writes relative to this handle, so the folder cannot be swapped for a link
        // between two videos of a batch.
        folder = MakeOutputFolder(*downloadDir, &error);
        if (!folder)
            return SetupError(console, error);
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
    SaveStandingOrWarn(cachePath, *standing, console);
    return WithOutputChecked(console, result);
}

} // namespace mirelo
