#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace mirelo {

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

// The video's file while it downloads. The bytes go to a hidden temp file made beside the final name
// (never through a link: the folder is opened once and the temp created in it with O_EXCL|O_NOFOLLOW),
// written as they arrive, with writeback started as they pile up so that the final sync has little
// left. Commit() renames it into place; until then an earlier file of that name stays as it was, and a
// VideoFile let go without a commit (a failure, a cancel) removes its temp file at once.
class VideoFile {
public:
    // How bytes reach the disk: ::write by default; tests put a full disk here.
    using WriteFunction = std::function<qint64(int fd, const char* data, qint64 size)>;

    // The save of a job that keeps existing files, when a regular file stands at `path` already: Kept,
    // with that file's size. No value when a download is due: `replaceExisting`, or nothing (or no
    // regular file) at the name.
    static std::optional<SaveResult> Kept(const QString& path, bool replaceExisting);

    // Opens the folder of `path` and a temp file in it. When something other than a regular file
    // stands at `path` (a link, a folder), nothing is created and Error() says so.
    explicit VideoFile(const QString& path, WriteFunction write = {});
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    bool IsOpen() const { return m_file >= 0; }
    const QString& Path() const { return m_path; }
    qint64 Size() const { return m_size; }
    // The temp file itself, for what is put on it besides its bytes (the item's mark).
    int Descriptor() const { return m_file; }
    // Why the last operation failed.
    const QString& Error() const { return m_error; }

    // Drops every byte from `size` on; what follows is written there.
    bool Truncate(qint64 size);
    bool Write(QByteArrayView bytes);
    // Puts the bytes on the disk (fdatasync); done before a commit, and worth doing before it is asked
    // for on another thread.
    bool Sync();
    // Renames the temp file to the final name and makes the rename durable. Without `replaceExisting` a
    // file that appeared at the name meanwhile is kept (Kept) and this one dropped.
    SaveResult Commit(bool replaceExisting);

private:
    bool Fail(const QString& what, int error);
    void RemoveTemp();

    QString m_path;
    QByteArray m_name;     // final name within the folder
    QByteArray m_tempName; // hidden temp name within the folder
    int m_folder = -1;
    int m_file = -1;
    qint64 m_size = 0;
    qint64 m_writtenBack = 0; // bytes whose writeback has been started
    bool m_synced = false;
    WriteFunction m_write;
    QString m_error;
};

} // namespace mirelo
