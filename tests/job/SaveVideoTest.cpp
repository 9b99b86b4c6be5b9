/*
 * Saves buffers with SaveVideo() into temporary folders and then looks at the disk as well as at
 * the result. A table covers names, empty data, earlier files and a deleted folder. Another test
 * makes the write fail part-way through a process-wide file-size limit. Folder listings include
 * hidden entries, so a leftover temporary file would fail a test.
 */
#include "job/SaveVideo.h"

#include "support/QtPrinting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>

namespace mirelo {
namespace {

using Status = SaveResult::Status;

// The marker makes a file that cannot be opened differ from an empty one in a comparison.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper; the
// calling test runs on, marked as failed.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct SaveRow {
    const char* label;
    QString name;
    QByteArray data;
    // No value means no earlier file, which differs from an empty one. In `contentAfter` no value
    // means that the content is not compared.
    std::optional<QByteArray> earlier; // a file of the same name before the save
    bool replace = true;
    bool folderDeleted = false;
    Status status;
    QStringList filesAfter;                 // everything in the folder afterwards
    std::optional<QByteArray> contentAfter; // of the target file
};

TEST(SaveVideo, WritesOnlyPlainNamesAndWholeBuffers) {
    const QByteArray video = QByteArray("\x00\x00\x00\x18"
                                        "ftypmp42",
                                        12) +
                             QByteArray(70000, 'v');
    // The order of the checks shows in pairs of rows. An empty buffer gives NothingToSave when
    // replacing, but Kept when an earlier file may stay, so the file is looked for before the data
    // is judged. The one-byte row shows that the content need not be a video, and the empty id
    // that a file named just ".mp4" is accepted here.
    const SaveRow rows[] = {
        {"a video", u"6801"_qs, video, {}, true, false, Status::Saved, {u"6801.mp4"_qs}, video},
        {"one byte",
         u"1"_qs,
         QByteArray(1, '\0'),
         {},
         true,
         false,
         Status::Saved,
         {u"1.mp4"_qs},
         QByteArray(1, '\0')},
        {"empty id gives .mp4", QString(), video, {}, true, false, Status::Saved, {u".mp4"_qs}, video},
        {"empty buffer", u"6801"_qs, QByteArray(), {}, true, false, Status::NothingToSave, {}, {}},
        {"slash in id", u"../6801"_qs, video, {}, true, false, Status::BadName, {}, {}},
        {"backslash in id", u"a\\b"_qs, video, {}, true, false, Status::BadName, {}, {}},
        {"colon in id", u"C:x"_qs, video, {}, true, false, Status::BadName, {}, {}},
        {"NUL in id", u"68"_qs + QChar(0) + u"01"_qs, video, {}, true, false, Status::BadName, {}, {}},
        {"bad id with an earlier file",
         u"x/6801"_qs,
         video,
         QByteArray("old"),
         true,
         false,
         Status::BadName,
         {u"x"_qs},
         {}},
        {"replaces an earlier file",
         u"6801"_qs,
         video,
         QByteArray("earlier, longer than one byte"),
         true,
         false,
         Status::Saved,
         {u"6801.mp4"_qs},
         video},
        {"keeps an earlier file",
         u"6801"_qs,
         video,
         QByteArray("earlier"),
         false,
         false,
         Status::Kept,
         {u"6801.mp4"_qs},
         QByteArray("earlier")},
        {"keeping needs no bytes",
         u"6801"_qs,
         QByteArray(),
         QByteArray("earlier"),
         false,
         false,
         Status::Kept,
         {u"6801.mp4"_qs},
         QByteArray("earlier")},
        {"keeping writes a missing file",
         u"6801"_qs,
         video,
         {},
         false,
         false,
         Status::Saved,
         {u"6801.mp4"_qs},
         video},
        {"folder deleted", u"6801"_qs, video, {}, true, true, Status::Failed, {}, {}},
    };
    for (const SaveRow& row : rows) {
        SCOPED_TRACE(row.label);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        // The folder lies one level below the temporary one so that an escape can be seen: a
        // careless join of "../6801" would write "6801.mp4" beside "Temp", where the second
        // listing below finds it. The closing slash is needed, since SaveVideo() adds none.
        const QString dir = temp.path() + u"/Temp/"_qs;
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString target = dir + row.name + u".mp4"_qs;
        if (row.earlier) {
            // For the bad-id row the earlier file sits where a careless join would land.
            if (row.name.contains(u'/')) {
                ASSERT_TRUE(QDir().mkpath(dir + row.name.section(u'/', 0, 0)));
            }
            WriteFile(target, *row.earlier);
        }
        if (row.folderDeleted) {
            // Done last, after any earlier file is written, so that the folder is gone at the
            // moment of the save.
            ASSERT_TRUE(QDir(dir).removeRecursively());
        }

        const SaveResult result = SaveVideo(dir, row.name, row.data, row.replace);

        EXPECT_EQ(result.status, row.status) << result.error.toStdString();
        // An error text goes with every status but Saved and Kept, and never with those two.
        EXPECT_EQ(result.error.isEmpty(), row.status == Status::Saved || row.status == Status::Kept);
        // The path is filled in even when nothing was written, as for Failed and NothingToSave.
        if (row.status != Status::BadName) {
            EXPECT_EQ(result.path, target);
        }
        if (row.folderDeleted) {
            // A missing folder is an error; the save must not create it again.
            EXPECT_FALSE(QDir(dir).exists());
            continue;
        }
        EXPECT_EQ(Entries(dir), row.filesAfter);
        EXPECT_EQ(Entries(temp.path()), QStringList{u"Temp"_qs}); // nothing landed beside the folder
        if (row.contentAfter) {
            EXPECT_EQ(ReadAll(target), *row.contentAfter);
        }
        if (row.earlier && row.name.contains(u'/')) {
            EXPECT_EQ(ReadAll(target), *row.earlier);
        }
    }
}

TEST(SaveVideo, JoinsFolderAndNameAsTheyStand) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // No separator is added: a folder given without one yields a file beside it with a prefixed name.
    const SaveResult result = SaveVideo(temp.path() + u"/clip-"_qs, u"7"_qs, "x", true);
    EXPECT_EQ(result.status, Status::Saved);
    EXPECT_EQ(result.path, temp.path() + u"/clip-7.mp4"_qs);
    EXPECT_EQ(ReadAll(temp.path() + u"/clip-7.mp4"_qs), QByteArray("x"));
}

// A file-size limit makes the write fail part-way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process. It has to be ignored before the limit is
        // lowered, so that a write past the limit returns an error instead.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard one stays, which lets the destructor raise the
        // soft limit again without privileges.
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // Undone in reverse order, so the signal is still ignored while the limit is in force.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // A copy would restore the limit and the handler a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

TEST(SaveVideo, FailedWriteLeavesNoPartialFileAndKeepsTheEarlierOne) {
    struct Row {
        const char* label;
        std::optional<QByteArray> earlier;
        QStringList filesAfter;
    };
    const Row rows[] = {
        {"no earlier file", {}, {}},
        {"earlier file of the same name", QByteArray("the earlier video"), {u"6801.mp4"_qs}},
    };
    const QByteArray video(1 << 20, 'v');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString dir = temp.path() + u"/"_qs;
        if (row.earlier)
            WriteFile(dir + u"6801.mp4"_qs, *row.earlier);
        SaveResult result;
        {
            // The limit holds for the whole process, so its scope covers just the save. The buffer
            // of 1,048,576 bytes is far above the 65,536 allowed, so the write starts and then
            // fails.
            FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.active());
            result = SaveVideo(dir, u"6801"_qs, video, true);
        }
        EXPECT_EQ(result.status, Status::Failed);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(Entries(dir), row.filesAfter);
        if (row.earlier) {
            // The earlier file must survive byte for byte, so it cannot have been opened for
            // overwriting before the new data was complete.
            EXPECT_EQ(ReadAll(dir + u"6801.mp4"_qs), *row.earlier);
        }
    }
}

} // namespace
} // namespace mirelo
