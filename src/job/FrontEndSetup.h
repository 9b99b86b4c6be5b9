#pragma once

#include "api/SourceStanding.h"
#include "job/ConfigFile.h"
#include "job/JobOptions.h"
#include "job/JobSettings.h"
#include "net/CookieStore.h"
#include "net/ProxyConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What a front end that runs jobs from options (mirelo-cli, mirelo-server) does before its first job: the
// values checked against the system, the files read once, and the settings every job gets. Nothing here
// writes to a terminal: what is worth telling comes back as text for the front end to show its own way.
namespace mirelo {

class OutputFolder;

// How long a Retry-After may be for a front end to wait it out: a rate limit's at the item sources, a
// 429's or 503's before a download's retry. Longer ones end the tries: a person or a bot is waiting.
inline constexpr std::chrono::seconds MaxWaitedRetryAfter{60};
// The wait before a download's first retry, doubled for each after it.
inline constexpr std::chrono::milliseconds FirstRetryBackoff{1000};

// What each job is given, from sound options: the item sources, what travels with the requests, the size
// limits, the rendition and the extras. The folder and the sources' standing are the front end's to add.
JobSettings SettingsFor(const JobOptions& options, QList<Cookie> cookies = {}, ProxyConfig proxy = {});

// The proxy for every job: --proxy's when given ('' for none), else the environment's, as curl reads it.
ProxyConfig ProxyFor(const JobOptions& options, const EnvironmentVariable& variable);

// Problems with option values that would make every link fail the same way: an --api-endpoint or an
// --item-source that is no http(s) address. False with why in `error`.
bool CheckValues(const JobOptions& options, QString* error);

// The extra roots must be certificates: a wrong file would otherwise fail every link, one by one. The
// store built here is the one every job then uses. None given passes.
bool CheckCaFile(const QString& caFile, QString* error);

// The folder the files go to (`given`; empty: the current directory), as an absolute path ending with a
// separator, when it is there or can be made; nothing is made yet. No value, and why in `error`, when it
// cannot be used.
std::optional<QString> CheckOutputDir(const QString& given, QString* error);

// Makes `path` and its missing parents; false with the system's reason for the first that fails.
bool MakeFolders(const QString& path, QString* error);

// Makes the folder CheckOutputDir gave and opens it once: every job writes relative to this handle, so
// the folder cannot be swapped for a link between two jobs. Part files left long ago go. No value, with
// why (naming --output) in `error`, when it cannot be made or opened.
std::shared_ptr<OutputFolder> MakeOutputFolder(const QString& downloadDir, QString* error);

// The archive must take lines before any file is fetched: an existing file is opened for appending (and
// closed unchanged), a missing one needs a folder it can be made in, which may be one the output folder
// brings along (`outputDir`, made later). False with why in `error`.
bool CheckArchiveWritable(const QString& path, const QString& outputDir, QString* error);

// The cookies of --cookies, read once before any request; none without the option. No value, with why
// (naming --cookies) in `error`, when the file cannot be read.
std::optional<QList<Cookie>> CookiesOf(const JobOptions& options, QString* error);

// The warning for a --name that ends in a media extension, which each file gets from its bytes instead
// ("warning: --name ends in .mp4, ..."); empty when there is none to give.
QString NameTemplateWarning(const JobOptions& options);

// Where the item sources' standing is kept between runs; empty with --no-cache-dir, or when the
// environment names no place.
QString SourceCacheFor(const JobOptions& options, const EnvironmentVariable& variable);

// The standing of the item sources the jobs share, with what the cache at `cachePath` knows (none: empty).
// With -v, `note` is told a line for each of the options' sources that the cache puts last.
std::shared_ptr<SourceStanding> StandingFrom(const QString& cachePath, const JobOptions& options,
                                             const std::function<void(const QString& line)>& note);

// Puts what the jobs learned of the sources into the cache; true when there was nothing to put. A cache
// that cannot be written is false, with why in `error`: it costs the jobs nothing but a warning.
bool SaveStanding(const QString& cachePath, const SourceStanding& standing, QString* error);

// --version: the program's own line first, which packaging reads, then the libraries it runs with.
QByteArray VersionText(QStringView programName);

} // namespace mirelo
