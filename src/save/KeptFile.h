#pragma once

#include "media/MediaFormat.h"
#include "save/FileOwner.h"
#include "save/PartFile.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace mirelo {

class OutputFolder;

// A file a job that keeps existing files finds in place of a download. It counts only when it is this
// item's and whole: a file of another item, a link, or a broken file (emptied, cut, never finished) is
// never reported as this item's; an item's own broken file is downloaded again and replaced.

// The size of `name` in `folder` when it is `owner`'s and whole: carrying the owner's mark, or unmarked
// at a name whose unmarked files are the owner's, which is then marked; and a whole file of `wholeAs`
// (IsWholeFile). A file with no format to walk (`wholeAs` none: the item's JSON, written whole by a job
// and marked) counts only with the mark. No value otherwise.
std::optional<qint64> KeepableSize(int folder, const QByteArray& name, const FileOwner& owner,
                                   std::optional<MediaFamily> wholeAs);

// The save of a job that keeps existing files when the first of `names` that is keepable (KeepableSize)
// stands in `folder`: Kept, with its path and size. No value when a download is due.
std::optional<SaveResult> KeptFile(const OutputFolder& folder, const QStringList& names,
                                   const FileOwner& owner, std::optional<MediaFamily> wholeAs);

} // namespace mirelo
