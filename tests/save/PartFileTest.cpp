#include "save/PartFile.h"

#include "save/ItemMark.h"
#include "save/OutputFolder.h"
#include "save/PartRecord.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"
#include "support/VideoBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace mirelo {
namespace {

using Status = SaveResult::Status;
using test::ReadFile;
using test::WriteBytes;

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// A disk that is full after `room` bytes, as write(2) reports it.
PartFile::WriteFunction DiskFullAfter(qint64 room) {
    auto left = std::make_shared<qint64>(room);
    return [left](int fd, const char* data, qint64 size) -> qint64 {
        if (*left <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const qint64 now = std::min(size, *left);
        *left -= now;
        return ::write(fd, data, static_cast<size_t>(now));
    };
}

struct Folder {
    // Beside the folder stands somebody else's file, for links to lead to.
    Folder() : dir(temp.path() + u"/Temp/"_qs) {
        QDir().mkpath(dir);
        WriteBytes(Outside(), "somebody else's file");
    }
    QString Outside() const { return temp.path() + u"/outside"_qs; }
    QString Path(const QString& name) const { return dir + name; }

    QTemporaryDir temp;
    QString dir;
};

// What stands at the final name before, and what happens to the download on its way.
struct Row {
    const char* name;
    std::function<void(const Folder&)> before = {};    // sets the folder up
    std::function<void(const Folder&)> meanwhile = {}; // runs after the temp file is made
    bool replace = true;
    std::optional<qint64> diskRoom = {}; // a disk that fills up
    bool opens = true;
    bool written = true;
    std::optional<Status> committed = Status::Saved; // none: no commit is tried
    QStringList after;                               // the folder's entries in the end
    QByteArray contentAfter = "the new video";       // of 6801.mp4 in the end
    const char* error = "";                          // part of the error, when there is one
};

class PartFileRows : public testing::TestWithParam<Row> {};

TEST_P(PartFileRows, PutsTheVideoInPlaceOrLeavesEverythingAsItWas) {
    const Row& row = GetParam();
    Folder folder;
    if (row.before)
        row.before(folder);
    {
        PartFile file(folder.Path(u"6801.mp4"_qs), row.diskRoom ? DiskFullAfter(*row.diskRoom) : nullptr);
        ASSERT_EQ(file.IsOpen(), row.opens) << file.Error().toStdString();
        if (file.IsOpen()) {
            if (row.meanwhile)
                row.meanwhile(folder);
            const bool written = file.Write("the new ") && file.Write("video");
            EXPECT_EQ(written, row.written);
            if (row.committed) {
                const SaveResult saved = file.Commit(row.replace);
                EXPECT_EQ(saved.status, *row.committed) << saved.error.toStdString();
                EXPECT_EQ(saved.path, folder.Path(u"6801.mp4"_qs));
                if (saved.status == Status::Saved) {
                    EXPECT_EQ(saved.bytes, 13);
                }
            }
        }
        EXPECT_TRUE(file.Error().contains(QString::fromUtf8(row.error))) << file.Error().toStdString();
    }
    EXPECT_EQ(Entries(folder.dir), row.after);
    EXPECT_EQ(ReadFile(folder.Path(u"6801.mp4"_qs)), row.contentAfter);
    // A link at the final name never leads the write elsewhere.
    EXPECT_EQ(ReadFile(folder.Outside()), "somebody else's file");
}

const auto Earlier = [](const Folder& f) { WriteBytes(f.Path(u"6801.mp4"_qs), "the earlier video"); };
const auto LinkOut = [](const Folder& f) { ASSERT_TRUE(QFile::link(f.Outside(), f.Path(u"6801.mp4"_qs))); };
const auto DanglingLink = [](const Folder& f) {
    ASSERT_TRUE(QFile::link(f.temp.path() + u"/nothing"_qs, f.Path(u"6801.mp4"_qs)));
};

const Row Rows[] = {Row{.name = "new_file", .after = {u"6801.mp4"_qs}},
                    Row{.name = "replaces_an_earlier_file", .before = Earlier, .after = {u"6801.mp4"_qs}},
                    Row{.name = "keeping_writes_a_missing_file", .replace = false, .after = {u"6801.mp4"_qs}},
                    Row{.name = "keeps_a_file_that_appeared_meanwhile",
                        .meanwhile = Earlier,
                        .replace = false,
                        .committed = Status::Kept,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "the earlier video"},
                    Row{.name = "link_at_the_name",
                        .before = LinkOut,
                        .opens = false,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "somebody else's file",
                        .error = "is a link or not a regular file"},
                    Row{.name = "dangling_link_at_the_name",
                        .before = DanglingLink,
                        .opens = false,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "<no file>",
                        .error = "is a link or not a regular file"},
                    Row{.name = "folder_at_the_name",
                        .before = [](const Folder& f) { QDir().mkpath(f.Path(u"6801.mp4"_qs)); },
                        .opens = false,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "<no file>",
                        .error = "is a link or not a regular file"},
                    Row{.name = "link_planted_while_downloading",
                        .meanwhile = LinkOut,
                        .committed = Status::Failed,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "somebody else's file",
                        .error = "is a link or not a regular file"},
                    Row{.name = "let_go_without_a_commit",
                        .before = Earlier,
                        .committed = std::nullopt,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "the earlier video"},
                    Row{.name = "disk_full",
                        .before = Earlier,
                        .diskRoom = 10,
                        .written = false,
                        .committed = std::nullopt,
                        .after = {u"6801.mp4"_qs},
                        .contentAfter = "the earlier video",
                        .error = "no space left on the device"},
                    Row{.name = "folder_missing",
                        .before = [](const Folder& f) { QDir(f.dir).removeRecursively(); },
                        .opens = false,
                        .after = {},
                        .contentAfter = "<no file>",
                        .error = "cannot open the folder"}};

INSTANTIATE_TEST_SUITE_P(Save, PartFileRows, testing::ValuesIn(Rows), mirelo::test::RowName{});

// Whether a job that may keep existing files downloads at all, and what it reports when it does not.
struct KeptRow {
    const char* name;
    std::function<void(const Folder&)> before = {};
    bool replace = false;
    std::optional<qint64> keptBytes = {}; // none: a download is due
};

const KeptRow KeptRows[] = {
    {.name = "keeps_an_earlier_file", .before = Earlier, .keptBytes = 17},
    {.name = "replacing_downloads_again", .before = Earlier, .replace = true},
    {.name = "nothing_at_the_name"},
    // Not kept, and not followed: the save refuses the link (see link_at_the_name).
    {.name = "link_to_a_file", .before = LinkOut},
    {.name = "folder_at_the_name", .before = [](const Folder& f) { QDir().mkpath(f.Path(u"6801.mp4"_qs)); }},
};

class KeptTest : public testing::TestWithParam<KeptRow> {};

TEST_P(KeptTest, KeepsOnlyARegularFileWhenNotReplacing) {
    const KeptRow& row = GetParam();
    Folder folder;
    if (row.before)
        row.before(folder);
    const std::optional<SaveResult> kept = PartFile::Kept(folder.Path(u"6801.mp4"_qs), row.replace);
    ASSERT_EQ(kept.has_value(), row.keptBytes.has_value());
    if (kept) {
        EXPECT_EQ(kept->status, Status::Kept);
        EXPECT_TRUE(kept->FileThere());
        EXPECT_EQ(kept->path, folder.Path(u"6801.mp4"_qs));
        EXPECT_EQ(kept->bytes, *row.keptBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Keep, KeptTest, testing::ValuesIn(KeptRows), mirelo::test::RowName{});

TEST(PartFile, TruncateDropsWhatFollowsAndWritingGoesOnThere) {
    Folder folder;
    PartFile file(folder.Path(u"7.mp4"_qs));
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write("0123456789"));
    ASSERT_TRUE(file.Truncate(4));
    ASSERT_TRUE(file.Write("abc"));
    EXPECT_FALSE(file.Truncate(100)); // past the end: nothing to go on from
    ASSERT_EQ(file.Commit(true).status, Status::Saved);
    EXPECT_EQ(ReadFile(folder.Path(u"7.mp4"_qs)), "0123abc");
}

TEST(PartFile, LargeVideosArriveWhole) {
    // Past several writeback steps, in uneven pieces.
    Folder folder;
    QByteArray expected;
    PartFile file(folder.Path(u"8.mp4"_qs));
    ASSERT_TRUE(file.IsOpen());
    for (int i = 0; i < 300; ++i) {
        const QByteArray piece(256 * 1024 + i, static_cast<char>(i));
        ASSERT_TRUE(file.Write(piece));
        expected += piece;
    }
    const SaveResult saved = file.Commit(true);
    ASSERT_EQ(saved.status, Status::Saved);
    EXPECT_EQ(saved.bytes, expected.size());
    EXPECT_TRUE(ReadFile(folder.Path(u"8.mp4"_qs)) == expected);
    EXPECT_EQ(Entries(folder.dir), QStringList{u"8.mp4"_qs});
}

// ---- Part files: one per name, kept for a later run only with a record ----------------------------------

TEST(PartFile, APartWithARecordOutlivesItsObjectAndIsFoundAgain) {
    Folder folder;
    const PartRecord record{u"6801"_qs, 1000, "\"v1\""};
    {
        PartFile file(folder.Path(u"6801.mp4"_qs));
        ASSERT_TRUE(file.IsOpen()) << file.Error().toStdString();
        ASSERT_TRUE(file.Write("the first half"));
        if (!file.Record(record))
            GTEST_SKIP() << "this file system keeps no extended attributes";
        // While it is held, a second writer of the name is turned away and touches nothing.
        PartFile second(folder.Path(u"6801.mp4"_qs));
        EXPECT_FALSE(second.IsOpen());
        EXPECT_TRUE(second.Error().endsWith(u"is being downloaded by another process"_qs))
            << second.Error().toStdString();
    }
    EXPECT_EQ(Entries(folder.dir), QStringList{u".6801.mp4.part"_qs});
    PartFile again(folder.Path(u"6801.mp4"_qs));
    ASSERT_TRUE(again.IsOpen());
    ASSERT_TRUE(again.Found().has_value());
    EXPECT_EQ(again.Found()->itemId, record.itemId);
    EXPECT_EQ(again.Found()->total, record.total);
    EXPECT_EQ(again.Found()->validator, record.validator);
    EXPECT_EQ(again.Size(), 14);
    ASSERT_TRUE(again.Write(" and the rest"));
    ASSERT_EQ(again.Commit(true).status, Status::Saved);
    EXPECT_EQ(ReadFile(folder.Path(u"6801.mp4"_qs)), "the first half and the rest");
    EXPECT_EQ(Entries(folder.dir), QStringList{u"6801.mp4"_qs});
}

struct StaleRow {
    const char* name;
    const char* file;
    bool record;
    int ageDays;
    bool held;    // another process holds it
    bool removed; // by the clean-up of a run that opens the folder
};

const StaleRow StaleRows[] = {
    {.name = "old_part_of_ours",
     .file = ".1.mp4.part",
     .record = true,
     .ageDays = 8,
     .held = false,
     .removed = true},
    {.name = "recent_part",
     .file = ".2.mp4.part",
     .record = true,
     .ageDays = 6,
     .held = false,
     .removed = false},
    {.name = "part_without_a_record",
     .file = ".3.mp4.part",
     .record = false,
     .ageDays = 8,
     .held = false,
     .removed = false},
    {.name = "part_being_written",
     .file = ".4.mp4.part",
     .record = true,
     .ageDays = 8,
     .held = true,
     .removed = false},
    {.name = "visible_file",
     .file = "5.mp4.part",
     .record = true,
     .ageDays = 8,
     .held = false,
     .removed = false},
};

class StaleParts : public testing::TestWithParam<StaleRow> {};

TEST_P(StaleParts, GoOnlyWhenOursOldAndNotHeld) {
    const StaleRow& row = GetParam();
    Folder folder;
    const QString path = folder.Path(QString::fromUtf8(row.file));
    WriteBytes(path, "some bytes");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (row.record) {
        const QByteArray record = PartRecord{u"1"_qs, 100, "\"v\""}.Encode();
        if (::fsetxattr(fd, PartRecord::Attribute, record.constData(), record.size(), 0) != 0) {
            ::close(fd);
            GTEST_SKIP() << "this file system keeps no extended attributes";
        }
    }
    const timespec times[2] = {{::time(nullptr) - row.ageDays * 86400, 0},
                               {::time(nullptr) - row.ageDays * 86400, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    if (row.held)
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    else
        ::close(fd);
    const std::shared_ptr<OutputFolder> opened = OutputFolder::Open(folder.dir);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->RemoveStaleParts(), row.removed ? 1 : 0);
    EXPECT_EQ(QFile::exists(path), !row.removed);
    if (row.held)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Folder, StaleParts, testing::ValuesIn(StaleRows), mirelo::test::RowName{});

// ---- Files whose extension only their bytes tell ---------------------------------------------------------

TEST(PartFile, AFileNamedByItsBytesGoesInPlaceUnderTheNameSetLast) {
    Folder folder;
    const std::shared_ptr<OutputFolder> opened = OutputFolder::Open(folder.dir);
    ASSERT_TRUE(opened);
    PartFile file(opened, u"7_01"_qs);
    ASSERT_TRUE(file.IsOpen()) << file.Error().toStdString();
    ASSERT_TRUE(file.Write("an image"));
    EXPECT_EQ(Entries(folder.dir), QStringList{u".7_01.part"_qs});
    ASSERT_TRUE(file.SetFinalName(u"7_01.webp"_qs));
    EXPECT_EQ(file.Path(), opened->CurrentPath() + u"7_01.webp"_qs);
    const SaveResult saved = file.Commit(false);
    EXPECT_EQ(saved.status, Status::Saved);
    EXPECT_EQ(saved.path, opened->CurrentPath() + u"7_01.webp"_qs);
    EXPECT_EQ(Entries(folder.dir), QStringList{u"7_01.webp"_qs});
    EXPECT_EQ(ReadFile(folder.Path(u"7_01.webp"_qs)), "an image");
}

TEST(PartFile, ANameOutsideTheFolderIsNoFinalName) {
    Folder folder;
    {
        PartFile file(folder.Path(u"7_01"_qs));
        ASSERT_TRUE(file.IsOpen()) << file.Error().toStdString();
        ASSERT_TRUE(file.Write("an image"));
        EXPECT_FALSE(file.SetFinalName(u"../7_01.jpg"_qs));
        const SaveResult saved = file.Commit(true);
        EXPECT_EQ(saved.status, Status::Failed);
        EXPECT_EQ(saved.error, u"../7_01.jpg names no file"_qs);
        EXPECT_EQ(file.Path(), folder.Path(u"7_01"_qs));
    }
    EXPECT_EQ(Entries(folder.dir), QStringList());
    EXPECT_EQ(Entries(folder.temp.path()), (QStringList{u"Temp"_qs, u"outside"_qs}));
}

struct PieceRow {
    const char* name;
    const char* standing;  // the file in the folder
    const char* mark = ""; // its item mark; empty: none
    const char* stem = "7_01";
    MediaFamily family = MediaFamily::Image;
    bool replace = false;
    bool link = false; // the name is a link to a file marked so
    bool kept = false; // found as this item's, at `standing`
};

const PieceRow PieceRows[] = {
    {.name = "this_items_jpeg", .standing = "7_01.jpg", .mark = "7", .kept = true},
    {.name = "this_items_heic", .standing = "7_01.heic", .mark = "7", .kept = true},
    {.name = "another_items_image", .standing = "7_01.jpg", .mark = "8"},
    {.name = "unmarked_image", .standing = "7_01.png"},
    {.name = "existing_files_replaced", .standing = "7_01.jpg", .mark = "7", .replace = true},
    {.name = "another_stem", .standing = "7_011.jpg", .mark = "7"},
    {.name = "extension_of_no_image", .standing = "7_01.mp4", .mark = "7"},
    {.name = "link_to_a_marked_image", .standing = "7_01.webp", .mark = "7", .link = true},
    {.name = "this_items_music",
     .standing = "7.music.m4a",
     .mark = "7",
     .stem = "7.music",
     .family = MediaFamily::Audio,
     .kept = true},
    {.name = "music_under_an_image_extension",
     .standing = "7.music.jpg",
     .mark = "7",
     .stem = "7.music",
     .family = MediaFamily::Audio},
};

class KeptPieces : public testing::TestWithParam<PieceRow> {};

TEST_P(KeptPieces, CountOnlyThisItemsFileOfTheFamily) {
    const PieceRow& row = GetParam();
    Folder folder;
    const QString standing = folder.Path(QString::fromUtf8(row.standing));
    const QString marked = row.link ? folder.Outside() : WriteBytes(standing, "earlier bytes");
    if (*row.mark && ::setxattr(QFile::encodeName(marked).constData(), ItemMarkAttribute, row.mark,
                                std::strlen(row.mark), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    if (row.link) {
        ASSERT_TRUE(QFile::link(marked, standing));
    }
    const std::shared_ptr<OutputFolder> opened = OutputFolder::Open(folder.dir);
    ASSERT_TRUE(opened);
    const std::optional<SaveResult> kept =
        PartFile::KeptPiece(*opened, QString::fromUtf8(row.stem), u"7"_qs, row.family, row.replace);
    ASSERT_EQ(kept.has_value(), row.kept);
    if (row.kept) {
        EXPECT_EQ(kept->status, Status::Kept);
        EXPECT_EQ(kept->path, opened->CurrentPath() + QString::fromUtf8(row.standing));
        EXPECT_EQ(kept->bytes, 13);
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, KeptPieces, testing::ValuesIn(PieceRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo
