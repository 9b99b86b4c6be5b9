/*
 * Turns a front end's parsed options and environment into what a job runs on: settings, proxy,
 * cookies, an output folder and the remembered standing of item sources. Checks and setup steps
 * report failure through their return value and put the reason in `error`. Order matters:
 * CheckOutputDir only looks and gives the path in its final form, MakeOutputFolder later makes and
 * opens that folder, and CheckArchiveWritable counts on the output's check having passed.
 * StandingFrom reads the source cache before the work, SaveStanding writes it back after.
 */
#include "job/FrontEndSetup.h"

#include "api/ItemSource.h"
#include "job/NameTemplate.h"
#include "net/CookiesFile.h"
#include "net/LibraryVersions.h"
#include "net/TrustStore.h"
#include "save/OutputFolder.h"
#include "save/SourceCache.h"
#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

// strerror answers in the locale's encoding, so the bytes are not taken for UTF-8.
QString SystemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// The nearest folder of `path` and its parents that is there (or a link, or anything else that is not a
// folder, which then stops the making).
QString NearestExisting(const QString& path) {
    QString at = QDir::cleanPath(path);
    // exists() follows links, so a dangling link looks missing; isSymLink stops the climb there,
    // as no folder can be made at that name. With only /a there, /a/b/c gives /a.
    while (!QFileInfo::exists(at) && !QFileInfo(at).isSymLink()) {
        const QString parent = QFileInfo(at).path();
        // The root is its own parent: without this the climb could go on for ever.
        if (parent == at)
            break;
        at = parent;
    }
    return at;
}

bool IsHttpAddress(const QString& text) {
    return text.startsWith(u"http://", Qt::CaseInsensitive) ||
           text.startsWith(u"https://", Qt::CaseInsensitive);
}

} // namespace

// An option left empty, zero or unset keeps the default JobSettings came with, for the endpoint,
// CA file, size limits and connect timeout.
JobSettings SettingsFor(const JobOptions& options, QList<Cookie> cookies, ProxyConfig proxy) {
    JobSettings settings;
    settings.proxy = std::move(proxy);
    if (!options.endpoint.isEmpty())
        settings.endpoint = options.endpoint;
    // Numbered from 1 in the order given.
    for (qsizetype i = 0; i < options.itemSources.size(); ++i)
        settings.sources.append(
            UserItemSource(static_cast<int>(i) + 1, options.itemSources[i], options.userAgent));
    // Sources the user names replace the built-in ones altogether. The endpoint must be set by
    // now, since the built-in ones are made from it.
    if (settings.sources.isEmpty())
        settings.sources = BuiltInItemSources(settings.endpoint, options.userAgent);
    settings.referer = options.referer;
    settings.cookies = std::move(cookies);
    // Resolved against the current folder here, so a later change of that folder cannot point it
    // elsewhere.
    if (!options.caFile.isEmpty())
        settings.caFile = QFileInfo(options.caFile).absoluteFilePath();
    if (options.maxVideoBytes > 0)
        settings.maxVideoBytes = options.maxVideoBytes;
    if (options.maxImageBytes > 0)
        settings.maxImageBytes = options.maxImageBytes;
    if (options.maxMusicBytes > 0)
        settings.maxMusicBytes = options.maxMusicBytes;
    settings.format = options.format.value_or(RenditionChoice::Play);
    settings.writeInfoJson = options.writeInfoJson;
    settings.cover = options.cover;
    settings.music = options.music;
    settings.maxRetryAfter = MaxWaitedRetryAfter;
    settings.simulate = ResolvesOnly(options);
    settings.retries = options.retries;
    settings.retryBackoff = FirstRetryBackoff;
    settings.fetcherLimits.maxDownloadBytesPerSecond = options.limitRate;
    if (options.connectTimeoutMs)
        settings.fetcherLimits.connectTimeout = std::chrono::milliseconds(*options.connectTimeoutMs);
    return settings;
}

// A proxy given as an option wins over the environment's.
ProxyConfig ProxyFor(const JobOptions& options, const EnvironmentVariable& variable) {
    return options.proxy ? ProxyConfig::Given(*options.proxy, variable)
                         : ProxyConfig::FromEnvironment(variable);
}

bool CheckValues(const JobOptions& options, QString* error) {
    if (!options.endpoint.isEmpty() && !IsHttpAddress(options.endpoint))
        return Fail(error, u"--api-endpoint: %1 is no http(s) address"_qs.arg(options.endpoint));
    for (const QString& source : options.itemSources) {
        // The template's query may carry tokens: the message shows no more than the scheme it lacks.
        if (!IsHttpAddress(source))
            return Fail(error, u"--item-source: a template must be an http(s) address"_qs);
        if (HasControlCharacter(source))
            return Fail(error, u"--item-source: a template holds a control character"_qs);
    }
    return true;
}

bool CheckCaFile(const QString& caFile, QString* error) {
    if (caFile.isEmpty())
        return true;
    const QFileInfo ca(caFile);
    if (!ca.isFile() || !ca.isReadable())
        return Fail(error, u"--ca-file: cannot read %1"_qs.arg(QDir::toNativeSeparators(caFile)));
    // Asked for by the same absolute path SettingsFor hands to the job, so a file that holds no
    // usable certificates is reported before the job starts.
    const std::shared_ptr<const TrustStore> store = TrustStore::For(ca.absoluteFilePath());
    if (!store->Error().isEmpty())
        return Fail(error, u"--ca-file: "_qs + store->Error());
    return true;
}

std::optional<QString> CheckOutputDir(const QString& given, QString* error) {
    // No folder given means the current one. cleanPath works on the text alone: /a/x/../b becomes
    // /a/b without asking whether x is a link.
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
        // Making an entry in a folder takes both write and search permission. A dangling link
        // passes the test above and fails here, since access follows it.
        if (::access(QFile::encodeName(base).constData(), W_OK | X_OK) != 0)
            return fail(
                u"--output: cannot make the folder %1 (%2: %3)"_qs.arg(shown, baseShown, SystemError(errno)));
    } else if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        return fail(u"--output: cannot write to %1: %2"_qs.arg(shown, SystemError(errno)));
    }
    // cleanPath leaves a closing slash only on the root, so "/" stays as it is and /data/out
    // becomes /data/out/.
    return path.endsWith(u'/') ? path : path + u'/';
}

bool MakeFolders(const QString& path, QString* error) {
    QStringList missing;
    QString folder = QDir::cleanPath(path);
    while (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        // Prepended, so that parents are made before their children: with only /a there, /a/b/c
        // gives /a/b, then /a/b/c.
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& each : missing) {
        // EEXIST is no failure: another process may have made the folder since the look above. The
        // mode is narrowed by the umask.
        if (::mkdir(QFile::encodeName(each).constData(), 0777) != 0 && errno != EEXIST)
            return Fail(error, u"%1: %2"_qs.arg(QDir::toNativeSeparators(each), SystemError(errno)));
    }
    return true;
}

std::shared_ptr<OutputFolder> MakeOutputFolder(const QString& downloadDir, QString* error) {
    if (QString why; !MakeFolders(downloadDir, &why)) {
        Fail(error,
             u"--output: cannot make the folder %1 (%2)"_qs.arg(QDir::toNativeSeparators(downloadDir), why));
        return nullptr;
    }
    QString why;
    std::shared_ptr<OutputFolder> folder = OutputFolder::Open(downloadDir, &why);
    if (!folder) {
        Fail(error, u"--output: "_qs + why);
        return nullptr;
    }
    // Comes after the open, since it works on the opened folder.
    folder->RemoveStaleParts();
    return folder;
}

bool CheckArchiveWritable(const QString& path, const QString& outputDir, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // Without O_CREAT the check leaves no new file behind, and without O_TRUNC an old one keeps
    // its lines. O_NONBLOCK keeps a FIFO that nobody reads from blocking the open.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Only a missing file may still be made later; any other error is final.
    if (errno != ENOENT)
        return Fail(error,
                    u"cannot write to %1: %2"_qs.arg(QDir::toNativeSeparators(path), SystemError(errno)));
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    const QString output = QDir::cleanPath(outputDir);
    // True when the archive's missing folder gets made on the way to the output: for output
    // /data/new/videos, an archive in /data/new passes. The added slash keeps /data/newer from
    // counting as below /data/new.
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

// No file given is an empty list; nullopt means the file could not be read.
std::optional<QList<Cookie>> CookiesOf(const JobOptions& options, QString* error) {
    if (options.cookiesFile.isEmpty())
        return QList<Cookie>();
    std::optional<QList<Cookie>> read =
        ReadCookiesFile(options.cookiesFile, QDateTime::currentDateTimeUtc(), error);
    if (!read && error)
        *error = u"--cookies: "_qs + *error;
    return read;
}

QString NameTemplateWarning(const JobOptions& options) {
    if (options.nameTemplate.isEmpty())
        return {};
    const std::optional<NameTemplate> name = NameTemplate::Parse(options.nameTemplate);
    // A template that does not parse gets no warning here.
    if (!name || name->DroppedExtension().isEmpty())
        return {};
    return u"warning: --name ends in %1, which each file gets from its bytes: dropped"_qs.arg(
        name->DroppedExtension());
}

// An empty path means no cache to both StandingFrom and SaveStanding.
QString SourceCacheFor(const JobOptions& options, const EnvironmentVariable& variable) {
    return options.noCacheDir ? QString() : SourceCachePath(variable);
}

std::shared_ptr<SourceStanding> StandingFrom(const QString& cachePath, const JobOptions& options,
                                             const std::function<void(const QString& line)>& note) {
    auto standing = std::make_shared<SourceStanding>();
    if (cachePath.isEmpty())
        return standing;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    standing->Restore(ReadSourceCache(cachePath, now));
    if (options.verbose && note) {
        // Settings are built only for their sources, so the keys compared are those of the sources
        // a job with these options asks. A mark for any other source is not noted. Ages are whole
        // minutes: 150 seconds shows as 2.
        for (const ItemSource& source : SettingsFor(options).sources) {
            for (const SourceStanding::Mark& mark : standing->Back()) {
                if (mark.key == source.Key())
                    note(u"item sources: %1 refused everyone %2 min ago (cache %3); asked last"_qs
                             .arg(source.name)
                             .arg(mark.since.secsTo(now) / 60)
                             .arg(QDir::toNativeSeparators(cachePath)));
            }
        }
    }
    return standing;
}

bool SaveStanding(const QString& cachePath, const SourceStanding& standing, QString* error) {
    const SourceStanding::Learned learned = standing.LearnedHere();
    // With nothing learned the cache file is left untouched, and that counts as success.
    if (cachePath.isEmpty() || (learned.back.isEmpty() && learned.answered.isEmpty()))
        return true;
    return WriteSourceCache(cachePath, learned, QDateTime::currentDateTimeUtc(), error);
}

QByteArray VersionText(QStringView programName) {
    QStringList lines{u"%1 %2"_qs.arg(programName, QStringLiteral(MIRELO_VERSION))};
    lines += NetworkLibraryVersions();
    // qVersion() names the Qt loaded at run time, which may differ from the one built against.
    lines.append(u"Qt "_qs + QString::fromLatin1(qVersion()));
    return (lines.join(u'\n') + u'\n').toUtf8();
}

} // namespace mirelo
