/*
 * Checks that an archive of downloaded ids, kept one per line in a text file, is remembered by
 * later runs and that a failed append leaves the file as it was. The tests load an archive from a
 * path in a fresh temporary folder, append to it, then compare the bytes on disk with what
 * Contains answers, also through a second archive loaded from the same file. A write function
 * handed to the constructor plays the disk, which makes short writes and a full disk repeatable.
 * Load comes before Append throughout, as it is the call that receives the path.
 */
#include "save/DownloadArchive.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace mirelo {
namespace {

TEST(DownloadArchive, RemembersIdsAcrossRuns) {
    QTemporaryDir temp;
    const QString path = temp.path() + u"/archive.txt"_qs;
    QString error;
    {
        DownloadArchive archive;
        ASSERT_TRUE(archive.Load(path, &error)) << error.toStdString(); // no file yet: empty
        EXPECT_FALSE(archive.Contains(u"1"_qs));
        ASSERT_TRUE(archive.Append(u"1"_qs, &error)) << error.toStdString();
        ASSERT_TRUE(archive.Append(u"22"_qs, &error));
        ASSERT_TRUE(archive.Append(u"1"_qs, &error)); // once is enough
        EXPECT_TRUE(archive.Contains(u"22"_qs));
    }
    EXPECT_EQ(test::ReadBytes(path), "1\n22\n");
    DownloadArchive again;
    ASSERT_TRUE(again.Load(path, &error));
    EXPECT_TRUE(again.Contains(u"1"_qs));
    EXPECT_TRUE(again.Contains(u"22"_qs));
    // 2 is a prefix of the stored 22, so this fails if the lookup compares anything less than the
    // whole line.
    EXPECT_FALSE(again.Contains(u"2"_qs));

    DownloadArchive unreadable;
    EXPECT_FALSE(unreadable.Load(temp.path(), &error)); // a folder
    DownloadArchive unwritable;
    // A path whose parent folders are missing still loads, as an archive not yet there; the
    // trouble shows only once Append has to write.
    ASSERT_TRUE(unwritable.Load(temp.path() + u"/no/such/folder/archive"_qs, &error));
    EXPECT_FALSE(unwritable.Append(u"1"_qs, &error));
    EXPECT_TRUE(error.contains(u"cannot write the archive"_qs)) << error.toStdString();
}

// A disk that takes `first` bytes of the next write and then fails as a full one would.
DownloadArchive::WriteFunction FullAfter(qint64 first) {
    // The captured count is the space left and carries over between calls. With first = 2, a
    // five-byte write puts down two bytes and returns 2, and the next call finds 0 left and fails
    // with ENOSPC.
    return [left = first](int fd, const char* data, qint64 size) mutable -> qint64 {
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const qint64 written = ::write(fd, data, static_cast<size_t>(std::min(size, left)));
        left -= written;
        return written;
    };
}

// A disk that takes one byte per write: a line comes in many short writes.
qint64 OneByteAtATime(int fd, const char* data, qint64) {
    // The size asked for is ignored, so a caller gets its line out only by going on from the
    // returned count.
    return ::write(fd, data, 1);
}

struct AppendRow {
    const char* name;
    std::optional<QByteArray> before; // none: no archive yet
    DownloadArchive::WriteFunction write;
    bool appended;
    QByteArray after;
};

// When the file holds "7001" with no line end, the append has to supply that first, or the ids
// would run together as "70017002". FullAfter(1) lets just this line end through before failing,
// and the expected "7001" shows that it is taken back too.
const AppendRow AppendRows[] = {
    {.name = "new archive", .before = std::nullopt, .write = {}, .appended = true, .after = "7002\n"},
    {.name = "empty archive", .before = "", .write = {}, .appended = true, .after = "7002\n"},
    {.name = "after a whole line",
     .before = "7001\n",
     .write = {},
     .appended = true,
     .after = "7001\n7002\n"},
    {.name = "last line without its line end",
     .before = "7001",
     .write = {},
     .appended = true,
     .after = "7001\n7002\n"},
    {.name = "short writes",
     .before = "7001",
     .write = OneByteAtATime,
     .appended = true,
     .after = "7001\n7002\n"},
    {.name = "disk full inside the id",
     .before = "7001\n",
     .write = FullAfter(2),
     .appended = false,
     .after = "7001\n"},
    {.name = "disk full after the missing line end",
     .before = "7001",
     .write = FullAfter(1),
     .appended = false,
     .after = "7001"},
};

class ArchiveAppend : public testing::TestWithParam<AppendRow> {};

TEST_P(ArchiveAppend, EndsInWholeLines) {
    const AppendRow& row = GetParam();
    QTemporaryDir temp;
    const QString path = temp.path() + u"/archive.txt"_qs;
    if (row.before)
        test::WriteBytes(path, *row.before);
    QString error;
    DownloadArchive archive(row.write);
    ASSERT_TRUE(archive.Load(path, &error)) << error.toStdString();

    EXPECT_EQ(archive.Append(u"7002"_qs, &error), row.appended) << error.toStdString();
    EXPECT_EQ(test::ReadBytes(path), row.after);
    // Memory has to agree with the disk: an id whose append failed must not count as downloaded.
    EXPECT_EQ(archive.Contains(u"7002"_qs), row.appended);
    if (!row.appended) {
        EXPECT_TRUE(error.contains(u"No space left"_qs)) << error.toStdString();
    }
    DownloadArchive again;
    ASSERT_TRUE(again.Load(path, &error));
    EXPECT_EQ(again.Contains(u"7002"_qs), row.appended);
    EXPECT_EQ(again.Contains(u"7001"_qs), row.before.value_or("").contains("7001"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveAppend, testing::ValuesIn(AppendRows), mirelo::test::RowName{});

// Another run appending to the same archive holds its lock: this one waits its turn rather than write
// into the middle of that run's line.
TEST(DownloadArchive, WaitsForTheLockOfAnotherRun) {
    QTemporaryDir temp;
    const QString path = test::WriteBytes(temp.path() + u"/archive.txt"_qs, "7001\n");
    // flock locks belong to the open file description, so this second open contends with the
    // archive's own even within one process.
    const int other = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    DownloadArchive archive;
    QString error;
    ASSERT_TRUE(archive.Load(path, &error));
    std::atomic<bool> appended = false;
    std::thread appending([&] { appended = archive.Append(u"7002"_qs, &error); });

    // Gives the thread time to reach the lock; an append that did not wait would normally be in
    // the file by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(test::ReadBytes(path), "7001\n") << "written while another run held the lock";
    // The other run's line, cut short, then whole.
    ASSERT_EQ(::write(other, "70", 2), 2);
    ASSERT_EQ(::write(other, "03\n", 3), 3);
    ::flock(other, LOCK_UN);
    // The unlock has to come before the join, or both threads would wait for each other. Only
    // after the join may this thread read error, which the other one writes.
    appending.join();
    ::close(other);
    EXPECT_TRUE(appended) << error.toStdString();
    EXPECT_EQ(test::ReadBytes(path), "7001\n7003\n7002\n");
}

} // namespace
} // namespace mirelo
