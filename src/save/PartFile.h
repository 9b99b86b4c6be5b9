#pragma once

#include "media/MediaFormat.h"
#include "save/FileOwner.h"
#include "save/FileWrite.h"
#include "save/PartRecord.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class OutputFolder;

struct SaveResult {
    enum class Status {
        Saved,  // in place (an earlier file of the same name replaced)
        Kept,   // a file of that name was there already and existing files are kept
        Failed, // nothing of this job is in place; an earlier file is untouched
    };
    Status status = Status::Failed;
    QString path;     // the final name
    qint64 bytes = 0; // of the file in place
    QString error;    // why, for Failed

    bool FileThere() const { return status != Status::Failed; }
};

// A downloaded file (a video, an image, a clip, a cover, music) while it downloads. The bytes go to the
// name's part file, ".NAME.part" beside the final name (never through a link: it is opened in the folder's
// handle with O_NOFOLLOW), held with flock while this object lives, written as they arrive, with writeback
// started as they pile up so that the final sync has little left. Commit() renames it into place; until then
// an earlier file of that name stays as it was. A part that a later run can go on with (Record) outlives an
// object let go without a commit (a cancel, a kill, a network gone); any other, or one given up on
// (Discard), goes at once. A part another process holds is not touched: the file does not open.
//
// With an owner (an item), the part carries a record naming the item and the file from the moment it is
// opened, and it belongs to that item: a part at the name whose record names another item or another file,
// or that holds bytes nobody recorded, is left as it is and the file does not open. The commit never
// adopts or replaces a file it did not write: what it finds at the name must be the owner's (FileOwner).
class PartFile {
public:
    // How bytes reach the disk: ::write by default; tests put a full disk here.
    using WriteFunction = mirelo::WriteFunction;

    // Opens the folder of `path` and the part file in it. When something other than a regular file
    // stands at `path` (a link, a folder), or another process is writing the part, nothing is touched and
    // Error() says so.
    // Without an owner (an empty item id) the part is nobody's: an unrecorded part found at the name is
    // emptied and a recorded one taken as it is, and no file met at the name is its own.
    explicit PartFile(const QString& path, WriteFunction write = {}, FileOwner owner = {});
    // The same in an open folder, with `name` the final name within it.
    PartFile(std::shared_ptr<const OutputFolder> folder, const QString& name, WriteFunction write = {},
             FileOwner owner = {});
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool IsOpen() const { return m_file >= 0; }
    // The final name: given to the constructor, or set since by SetFinalName.
    const QString& Path() const { return m_path; }
    // Sets the name Commit puts the file at, in the same folder, for a file whose extension only its
    // bytes tell: the part keeps the name it was opened with. False (and Error() says why) for a name
    // that is no plain file name; the commit then fails.
    bool SetFinalName(const QString& name);
    qint64 Size() const { return m_size; }
    // The temp file itself, for what is put on it besides its bytes (the item's mark).
    int Descriptor() const { return m_file; }
    // Why the last operation failed.
    const QString& Error() const { return m_error; }

    // The record of the part file an earlier run left for this item to go on with (PartRecord::Resumable);
    // its bytes are Size().
    const std::optional<PartRecord>& Found() const { return m_found; }
    // Records what the part holds, so that it outlives this object for a later run to go on with. The
    // record's file is this part's, and its item the owner's when it names none. False where the file
    // system keeps no extended attributes: the part then goes with this object.
    bool Record(const PartRecord& record);
    // Gives up on the part: it goes with this object, whatever its record.
    void Discard() { m_discard = true; }
    // Reads back up to `size` bytes at `offset`; the count read, -1 on failure.
    qint64 ReadAt(qint64 offset, char* data, qint64 size) const;

    // Drops every byte from `size` on; what follows is written there. Down to 0, nothing is left to go on
    // with: the record names only the owner and the file again.
    bool Truncate(qint64 size);
    bool Write(QByteArrayView bytes);
    // Puts the bytes on the disk (fdatasync); done before a commit, and worth doing before it is asked
    // for on another thread.
    bool Sync();
    // Renames the temp file to the final name and makes the rename durable. What stands at the name by
    // then decides: nothing: the rename; the owner's file (FileOwner): replaced with `replaceExisting`,
    // and otherwise kept (Kept, this one dropped) when it is whole as `wholeAs` tells (KeepableSize), or
    // replaced when it is not; another item's file, or one nobody can tell, is left as it is and the
    // commit fails, naming it.
    SaveResult Commit(bool replaceExisting, std::optional<MediaFamily> wholeAs = std::nullopt);

private:
    void Open(const QString& folderPath);
    bool Fail(const QString& what, int error);
    void RemoveTemp();
    // Puts `record` (or, with none, the owner's and the file's alone) on the part.
    bool WriteRecord(const std::optional<PartRecord>& record);
    // Renames the part to the final name, replacing what stands there or not.
    int RenameIntoPlace(bool replace);

    QString m_path;
    QByteArray m_name;     // final name within the folder
    QByteArray m_tempName; // the part's name within the folder
    QString m_partFile;    // the name the part was opened for, which its record names
    std::shared_ptr<const OutputFolder> m_folderHandle;
    FileOwner m_owner;
    int m_folder = -1;
    int m_file = -1;
    std::optional<PartRecord> m_found;
    bool m_recorded = false;            // the part carries this run's record: it stays for a later run
    std::optional<PartRecord> m_record; // that record
    bool m_discard = false;
    bool m_pathFromFolder = false; // the reported path is where the folder is now
    bool m_badFinalName = false;   // SetFinalName was given no file name: no commit
    qint64 m_size = 0;
    qint64 m_writtenBack = 0; // bytes whose writeback has been started
    bool m_synced = false;
    WriteFunction m_write;
    QString m_error;
};

} // namespace mirelo
