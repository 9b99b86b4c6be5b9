#pragma once

#include <QString>

class QByteArray;

namespace mirelo {

struct SaveResult {
    enum class Status {
        Saved,         // written (an earlier file of the same name replaced)
        Kept,          // the file was there already and the caller keeps existing files
        BadName,       // the item id is no plain file name; nothing written
        NothingToSave, // the download delivered no bytes
        Failed,        // the file could not be written; an earlier file is untouched
    };
    Status status = Status::Failed;
    QString path;  // dir + name + ".mp4"
    QString error; // why, for the failures

    bool fileThere() const { return status == Status::Saved || status == Status::Kept; }
};

// The video's file name: `name` + ".mp4", nothing in it changed. Empty when `name` could reach outside
// the folder or is no name at all on some system: it holds "/", "\", ":" or NUL.
QString VideoFileName(const QString& name);

// Writes all of `data` to `dir` + `name` + ".mp4" (`dir` ends with a separator; no separator is added).
// The write is atomic: a failure leaves no partial file and keeps an earlier one. With
// `replaceExisting` false an existing file is kept and nothing is written.
SaveResult SaveVideo(const QString& dir, const QString& name, const QByteArray& data, bool replaceExisting);

} // namespace mirelo
