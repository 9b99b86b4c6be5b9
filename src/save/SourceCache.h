#pragma once

#include "api/SourceStanding.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

// The standing of item sources between runs of the command line, so that a run of one link does not pay
// for a route the service has closed each time: a small text file, written whole under a temporary name
// and renamed into place, so that a reader never meets half of one.
//
//   mirelo-sources 1
//   1797000000 item-info https://www.iesdouyin.com/web/api/v2/aweme/iteminfo/
//
// After the first line, one line per source at the back: when it last refused everyone (seconds since the
// epoch, UTC), a space, and its key (ItemSource::Key). A standing counts for SourceStandingLife after that
// time. A file that is not of this shape, or larger than any this program writes, is read as empty.
namespace mirelo {

inline constexpr std::chrono::hours SourceStandingLife{24};

// ${XDG_CACHE_HOME:-~/.cache}/mirelo/sources, with the environment's variables read through `variable`. A
// relative XDG_CACHE_HOME is passed over, as the XDG base directory rules say; without HOME either, empty.
QString SourceCachePath(const std::function<QString(const QString& name)>& variable);

// The standings in `path` that still count at `nowUtc`. A missing, unreadable or damaged file gives none.
QList<SourceStanding::Mark> ReadSourceCache(const QString& path, const QDateTime& nowUtc);

// Puts what this process learned into the file: the sources it moved back with their time, and those that
// answered out of it. The file's other standings stay as another run may have left them, and those no
// longer counting go. Makes the folder (for the user alone) when it is missing. False with why in `error`.
bool WriteSourceCache(const QString& path, const SourceStanding::Learned& learned, const QDateTime& nowUtc,
                      QString* error = nullptr);

// Empties the cache: removes the file (and the folder, when nothing else is in it). A cache that is not
// there is no failure. False with why in `error`.
bool RemoveSourceCache(const QString& path, QString* error = nullptr);

} // namespace mirelo
