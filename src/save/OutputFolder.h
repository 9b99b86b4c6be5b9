#pragma once

#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>

namespace mirelo {

// The folders of a run whose stale parts went already (OutputFolder::Subfolder).
struct CleanedFolders {
    std::mutex mutex;
    QSet<QString> relativePaths;
};

// A download folder, opened once: every file a run writes goes in relative to this handle, so a folder
// renamed or replaced by a link meanwhile cannot send a later video elsewhere. Opening it also clears out
// the part files of downloads nobody went on with (StaleParts).
class OutputFolder {
public:
    // Unfinished downloads older than this are given up on: their part files go when a run opens the
    // folder.
    static constexpr std::chrono::hours StalePartAge{24 * 7};

    // No folder, and why in `error`, when `path` cannot be opened as one.
    static std::shared_ptr<OutputFolder> Open(const QString& path, QString* error = nullptr);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    int Fd() const { return m_fd; }
    // Its path below the folder the run opened first (Subfolder), ending with a separator; empty for that
    // one.
    const QString& Relative() const { return m_relative; }
    // Where the folder is now (it may have been renamed since it was opened), ending with a separator;
    // the path it was opened at when that cannot be told.
    QString CurrentPath() const;

    // Removes the part files of this program's kind (hidden, ".part", carrying a part record) that no
    // process holds and that have not changed for `age`; gives how many went.
    int RemoveStaleParts(std::chrono::seconds age = StalePartAge) const;

    // The folder `name` (one plain name, no separator) in this one, made when missing, entered through
    // this handle and never through a link: a link, or anything else that is not a folder, standing at
    // `name` is refused. The first time the run enters it, its stale parts go (RemoveStaleParts). No
    // folder, and why in `error`, when it cannot be made or entered.
    std::shared_ptr<const OutputFolder> Subfolder(const QString& name, QString* error = nullptr) const;

private:
    OutputFolder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    QString m_path; // as opened, ending with a separator
    // The folders below this one whose stale parts went already, by their names; shared with them.
    std::shared_ptr<CleanedFolders> m_cleaned = std::make_shared<CleanedFolders>();
    QString m_relative; // from the folder first opened, ending with a separator; empty for that one
};

} // namespace mirelo
