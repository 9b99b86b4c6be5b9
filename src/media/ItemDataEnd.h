#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// Where the data of a HEIF still image (HEIC) ends, by its metadata box alone: a file whose length
// nobody announced is whole only when every byte its item locations name came.
namespace mirelo {

// The end (as a byte offset in the file) of the furthest extent that the item locations ("iloc",
// ISO/IEC 14496-12 §8.11.3) of the metadata box place in the file itself. `metaBody` is the metadata box
// without its header. Extents in the box's own item data ("idat") or in another item lie inside what
// came already. No value, with why in `error`, when there is no "iloc", it locates no item, it is
// damaged, or an extent runs "to the end of the file" (length 0), which only a length could mark.
std::optional<qint64> ItemDataEnd(QByteArrayView metaBody, QString* error = nullptr);

} // namespace mirelo
