#pragma once

#include "media/MediaFormat.h"

#include <QString>

namespace mirelo {

// Whether the open regular file `fd` is a whole file of `family` by its own structure, as a file a job
// keeps instead of downloading it must be: an MP4 video by its top-level box headers, which are read and
// the boxes between them passed over (what they hold was walked when the file came); an image or music
// walked whole, in pieces, as when it downloaded. Otherwise `error` says what is wrong with it.
bool IsWholeFile(int fd, MediaFamily family, QString* error = nullptr);

} // namespace mirelo
