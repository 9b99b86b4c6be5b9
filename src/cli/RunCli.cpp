#include "cli/RunCli.h"

#include "cli/BatchFile.h"
#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/DownloadArchive.h"
#include "cli/InterruptWatcher.h"
#include "job/OutputFolder.h"
#include "net/CookiesFile.h"
#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <optional>

namespace mirelo {

namespace {

constexpr QStringView ProgramName = u"mirelo-cli";

// The folder the videos go to, made when missing, ending with a separator; no value, and why in `error`
// (when given), when it cannot be used.
std::optional<QString> PrepareOutputDir(const QString& given, QString* error) {
    const QString path = QDir(given.isEmpty() ? QDir::currentPath() : given).absolutePath();
    const QFileInfo info(path);
    const auto fail = [&](const QString& why) {
        Fail(error, why);
        return std::optional<QString>();
    };
    if (info.exists() && !info.isDir())
        return fail(u"--output: %1 is not a folder"_qs.arg(QDir::toNativeSeparators(path)));
    if (!info.exists() && !QDir().mkpath(path))
        return fail(u"--output: cannot make the folder %1"_qs.arg(QDir::toNativeSeparators(path)));
    if (!QFileInfo(path).isWritable())
        return fail(u"--output: cannot write to %1"_qs.arg(QDir::toNativeSeparators(path)));
    return path.endsWith(u'/') ? path : path + u'/';
}

// Problems with option values that would make every link fail the same way.
bool CheckValues(const CliOptions& options, QString* error) {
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
    if (!options.caFile.isEmpty()) {
        const QFileInfo ca(options.caFile);
        if (!ca.isFile() || !ca.isReadable())
            return Fail(error, u"--ca-file: cannot read %1"_qs.arg(QDir::toNativeSeparators(options.caFile)));
    }
    return true;
}

CliResult UsageError(CliConsole& console, const QString& error) {
    console.ErrLine(u"%1: %2"_qs.arg(ProgramName, error));
    console.ErrLine(u"Try '%1 --help' for more information."_qs.arg(ProgramName));
    return {exit_status::Usage, false};
}

} // namespace

CliResult RunCli(const QStringList& arguments, const CliEnvironment& environment) {
    CliConsole console(*environment.out, *environment.err, environment.errIsTerminal);
    const CliParseResult parsed = ParseCliArguments(arguments);
    if (!parsed.error.isEmpty())
        return UsageError(console, parsed.error);
    const CliOptions& options = parsed.options;
    if (options.help) {
        console.Out(CliHelpText().toUtf8());
        return {exit_status::Done, false};
    }
    if (options.version) {
        console.Out(u"%1 %2\n"_qs.arg(ProgramName, QStringLiteral(MIRELO_VERSION)).toUtf8());
        return {exit_status::Done, false};
    }
    QString error;
    if (!CheckValues(options, &error))
        return UsageError(console, error);
    const std::optional<QString> downloadDir = PrepareOutputDir(options.outputDir, &error);
    if (!downloadDir)
        return UsageError(console, error);

    QStringList inputs = options.inputs;
    QBuffer noInput;
    for (const QString& batch : options.batchFiles) {
        if (!ReadBatchFile(batch, environment.in ? *environment.in : noInput, &inputs, &error))
            return UsageError(console, error);
    }
    if (inputs.isEmpty())
        return UsageError(console, u"no link given (the batch files hold none)"_qs);
    DownloadArchive archive;
    if (!options.archive.isEmpty() && !archive.Load(options.archive, &error))
        return UsageError(console, u"--archive: "_qs + error);

    // Read once, before any job; each job's store gets its own copy.
    QList<Cookie> cookies;
    if (!options.cookiesFile.isEmpty()) {
        std::optional<QList<Cookie>> read =
            ReadCookiesFile(options.cookiesFile, QDateTime::currentDateTimeUtc(), &error);
        if (!read)
            return UsageError(console, u"--cookies: "_qs + error);
        cookies = std::move(*read);
    }

    // Opened once: every job writes relative to this handle, so the folder cannot be swapped for a link
    // between two videos of a batch.
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(*downloadDir, &error);
    if (!folder)
        return UsageError(console, u"--output: "_qs + error);
    folder->RemoveStaleParts();

    CliRunner runner(options, inputs, *downloadDir, folder, console, environment.opener,
                     options.archive.isEmpty() ? nullptr : &archive, std::move(cookies));
    if (environment.interrupts)
        QObject::connect(environment.interrupts, &InterruptWatcher::Interrupted, &runner,
                         &CliRunner::Interrupt);
    CliResult result;
    result.exitStatus = runner.Run();
    result.jobsStillRunning = runner.JobsStillRunning();
    return result;
}

} // namespace mirelo
