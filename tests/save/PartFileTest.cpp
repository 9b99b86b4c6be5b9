/*
 * Drives PartFile through whole downloads on a real temporary folder and then compares what is
 * left on disk. A download is opened on a final name, written in pieces to a hidden part beside
 * it, and either committed to that name or let go. Most tests are tables: a row sets the disk up,
 * one shared body runs the steps, and the row's expected values decide. The PartFile is often
 * confined to an inner block, because its destruction belongs to what is tested and the folder is
 * read only afterwards. Extended attributes carry the marks and records, so several tests skip
 * themselves where the file system has none.
 */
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

// Hidden entries are asked for because a part's name starts with a dot, and system entries because
// Qt counts a dangling link among them. Without these flags a forgotten part or a planted link
// would go unnoticed. Sorting by name lets the result be compared with a literal list, and a
// missing folder gives an empty one.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// A disk that is full after `room` bytes, as write(2) reports it.
PartFile::WriteFunction DiskFullAfter(qint64 room) {
    // The count sits behind a shared pointer so that copies of the function draw on the same room.
    // A count captured by value would start afresh in each copy.
    auto left = std::make_shared<qint64>(room);
    return [left](int fd, const char* data, qint64 size) -> qint64 {
        // Only a call that finds no room at all fails. One that crosses the limit is cut short
        // first, as write(2) may do: with room for 10, a piece of 8 bytes goes through, the next
        // piece of 5 gets 2 written, and the call after that reports ENOSPC.
        if (*left <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const qint64 now = std::min(size, *left);
        *left -= now;
        return ::write(fd, data, static_cast<size_t>(now));
    };
}

// One test's own playground, removed with the QTemporaryDir. Downloads go into Temp, while the
// outside file is its sibling and so never shows up among the entries of dir.
struct Folder {
    // Beside the folder stands somebody else's file, for links to lead to.
    Folder() : dir(temp.path() + u"/Temp/"_qs) {
        QDir().mkpath(dir);
        WriteBytes(Outside(), "somebody else's file");
    }
    QString Outside() const { return temp.path() + u"/outside"_qs; }
    // Plain joining is enough because dir ends with a slash.
    QString Path(const QString& name) const { return dir + name; }

    // Has to stay above dir: members are initialised in the order they are declared, and dir is
    // built from the path of temp.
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
    // When false, the row ends at the constructor: nothing is written or committed, and only the
    // error and the untouched folder are checked.
    bool opens = true;
    bool written = true;
    std::optional<Status> committed = Status::Saved; // none: no commit is tried
    QStringList after;                               // the folder's entries in the end
    QByteArray contentAfter = "the new video";       // of 6801.mp4 in the end
    const char* error = "";                          // part of the error, when there is one
    bool nameHoldsId = true; // an unmarked file at the name is item 6801's (as "{id}" names are)
};

class PartFileRows : public testing::TestWithParam<Row> {};

// The order is fixed: before, open, meanwhile, write, commit, destruction, then the look at the
// disk. The final name can thus be spoilt either before the constructor sees it or between the
// constructor and the commit, and both have to be caught.
TEST_P(PartFileRows, PutsTheVideoInPlaceOrLeavesEverythingAsItWas) {
    const Row& row = GetParam();
    Folder folder;
    if (row.before)
        row.before(folder);
    {
        // The file lives only in this block. In the row without a commit it is the end of the
        // block that has to clear the part away, so checking the folder any earlier would find it
        // still there.
        const FileOwner owner{.itemId = u"6801"_qs, .nullId = false, .unmarkedIsOurs = row.nameHoldsId};
        // A null write function leaves PartFile to its normal writing; only rows with diskRoom put
        // the limited one in its place.
        PartFile file(folder.Path(u"6801.mp4"_qs), row.diskRoom ? DiskFullAfter(*row.diskRoom) : nullptr,
                      owner);
        ASSERT_EQ(file.IsOpen(), row.opens) << file.Error().toStdString();
        if (file.IsOpen()) {
            // The name was already found acceptable when the file opened, so whatever this puts
            // there can be noticed only by Commit.
            if (row.meanwhile)
                row.meanwhile(folder);
            // The second piece is not tried once the first has failed. Together they make 8 + 5 =
            // 13 bytes, the size a saved result has to report.
            const bool written = file.Write("the new ") && file.Write("video");
            EXPECT_EQ(written, row.written);
            if (row.committed) {
                const SaveResult saved = file.Commit(row.replace, MediaFamily::Video);
                EXPECT_EQ(saved.status, *row.committed) << saved.error.toStdString();
                // The path is the final name whatever the status, failed and kept results
                // included.
                EXPECT_EQ(saved.path, folder.Path(u"6801.mp4"_qs));
                if (saved.status == Status::Saved) {
                    EXPECT_EQ(saved.bytes, 13);
                }
                if (saved.status == Status::Kept) {
                    // For a kept file the size is that of the file already standing there, not of
                    // the 13 bytes just downloaded and dropped.
                    EXPECT_EQ(saved.bytes, row.contentAfter.size());
                }
            }
        }
        EXPECT_TRUE(file.Error().contains(QString::fromUtf8(row.error))) << file.Error().toStdString();
    }
    // The list has to match exactly, so a leftover .6801.mp4.part fails the row even when the
    // video itself is right.
    EXPECT_EQ(Entries(folder.dir), row.after);
    EXPECT_EQ(ReadFile(folder.Path(u"6801.mp4"_qs)), row.contentAfter);
    // A link at the final name never leads the write elsewhere.
    EXPECT_EQ(ReadFile(folder.Outside()), "somebody else's file");
}

// Neither marked nor a real video, so the row decides what it counts as. With nameHoldsId it is
// item 6801's own broken file and gets replaced; without it, the same bytes are another item's and
// the commit fails.
const auto Earlier = [](const Folder& f) { WriteBytes(f.Path(u"6801.mp4"_qs), "the earlier video"); };
// Defined above Rows on purpose: objects at namespace scope in one source file are initialised
// from top to bottom, and Rows copies these bytes into contentAfter.
const QByteArray EarlierWhole = test::MakeVideo(4096, 68);
// A whole video of item 6801, or of another item, as an earlier run saved it.
const auto EarlierOfItem = [](const Folder& f) {
    test::SetItemMark(WriteBytes(f.Path(u"6801.mp4"_qs), EarlierWhole), "6801");
};
// Same bytes as in EarlierOfItem and only the mark differs, so the mark alone turns Kept into
// Failed.
const auto EarlierOfAnother = [](const Folder& f) {
    test::SetItemMark(WriteBytes(f.Path(u"6801.mp4"_qs), EarlierWhole), "7000");
};
// The target is a regular file, so a check that follows links would find nothing wrong. A failed
// ASSERT in here leaves only the lambda, not the test that calls it.
const auto LinkOut = [](const Folder& f) { ASSERT_TRUE(QFile::link(f.Outside(), f.Path(u"6801.mp4"_qs))); };
// Nothing exists at the target, so a check that follows links would take the name for free.
const auto DanglingLink = [](const Folder& f) {
    ASSERT_TRUE(QFile::link(f.temp.path() + u"/nothing"_qs, f.Path(u"6801.mp4"_qs)));
};

// Fields a row leaves out keep the defaults of Row: replacing, opening, writing and saving "the
// new video". A row therefore names only what departs from a plain success, and in the order the
// fields are declared, as designated initialisers require. In the link rows the 6801.mp4 still
// listed at the end is the link itself.
const Row Rows[] = {
    Row{.name = "new_file", .after = {u"6801.mp4"_qs}},
    Row{.name = "replaces_an_earlier_file", .before = Earlier, .after = {u"6801.mp4"_qs}},
    Row{.name = "keeping_writes_a_missing_file", .replace = false, .after = {u"6801.mp4"_qs}},
    // What appears at the name while the file downloads is kept only when it is this
    // item's and whole; anything else of this item's is replaced, and another item's file
    // is never adopted nor replaced.
    Row{.name = "keeps_a_whole_file_of_its_own_that_appeared_meanwhile",
        .meanwhile = EarlierOfItem,
        .replace = false,
        .committed = Status::Kept,
        .after = {u"6801.mp4"_qs},
        .contentAfter = EarlierWhole},
    Row{.name = "replaces_a_broken_file_of_its_own_that_appeared_meanwhile",
        .meanwhile = Earlier,
        .replace = false,
        .after = {u"6801.mp4"_qs}},
    Row{.name = "another_items_file_appeared_meanwhile",
        .meanwhile = EarlierOfAnother,
        .replace = false,
        .committed = Status::Failed,
        .after = {u"6801.mp4"_qs},
        .contentAfter = EarlierWhole,
        .error = "is another item's file; it is left as it is"},
    Row{.name = "another_items_file_appeared_meanwhile_and_replacing",
        .meanwhile = EarlierOfAnother,
        .committed = Status::Failed,
        .after = {u"6801.mp4"_qs},
        .contentAfter = EarlierWhole,
        .error = "is another item's file; it is left as it is"},
    Row{.name = "unmarked_file_appeared_at_a_name_without_the_id",
        .meanwhile = Earlier,
        .committed = Status::Failed,
        .after = {u"6801.mp4"_qs},
        .contentAfter = "the earlier video",
        .error = "is another item's file; it is left as it is",
        .nameHoldsId = false},
    Row{.name = "replaces_its_own_whole_file", .before = EarlierOfItem, .after = {u"6801.mp4"_qs}},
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

TEST(PartFile, TruncateDropsWhatFollowsAndWritingGoesOnThere) {
    Folder folder;
    // Without an owner or a write function the constructor's defaults apply.
    PartFile file(folder.Path(u"7.mp4"_qs));
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write("0123456789"));
    // Leaves "0123". ftruncate(2) alone does not move the write position, and a position still at
    // 10 would put six zero bytes before the next piece.
    ASSERT_TRUE(file.Truncate(4));
    ASSERT_TRUE(file.Write("abc"));
    // The file holds 7 bytes by now. The refusal must also do no harm, which the commit and the
    // content below confirm.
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
        // Lengths grow by one byte each time, so piece ends drift away from any round step size,
        // and neighbouring pieces hold different byte values, so a lost or swapped piece shows.
        // The 300 pieces add up to 78,688,050 bytes.
        const QByteArray piece(256 * 1024 + i, static_cast<char>(i));
        ASSERT_TRUE(file.Write(piece));
        expected += piece;
    }
    const SaveResult saved = file.Commit(true);
    ASSERT_EQ(saved.status, Status::Saved);
    EXPECT_EQ(saved.bytes, expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both contents, some 75 MiB
    // each.
    EXPECT_TRUE(ReadFile(folder.Path(u"8.mp4"_qs)) == expected);
    EXPECT_EQ(Entries(folder.dir), QStringList{u"8.mp4"_qs});
}

// ---- Part files: one per name, kept for a later run only with a record ----------------------------------

TEST(PartFile, APartWithARecordOutlivesItsObjectAndIsFoundAgain) {
    Folder folder;
    // The quotes are part of the validator and have to come back with it. No file name is given
    // here.
    const PartRecord record{u"6801"_qs, 1000, "\"v1\""};
    {
        PartFile file(folder.Path(u"6801.mp4"_qs));
        ASSERT_TRUE(file.IsOpen()) << file.Error().toStdString();
        ASSERT_TRUE(file.Write("the first half"));
        // The record is what lets the part outlive this block; a part let go without such a call
        // is removed, as the row let_go_without_a_commit shows.
        if (!file.Record(record))
            GTEST_SKIP() << "this file system keeps no extended attributes";
        // While it is held, a second writer of the name is turned away and touches nothing.
        PartFile second(folder.Path(u"6801.mp4"_qs));
        // Both objects live in the same process and the second is still refused, so the hold
        // belongs to the opened file and not to the process.
        EXPECT_FALSE(second.IsOpen());
        EXPECT_TRUE(second.Error().endsWith(u"is being downloaded by another process"_qs))
            << second.Error().toStdString();
    }
    EXPECT_EQ(Entries(folder.dir), QStringList{u".6801.mp4.part"_qs});
    PartFile again(folder.Path(u"6801.mp4"_qs));
    ASSERT_TRUE(again.IsOpen());
    // Has to stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(again.Found().has_value());
    EXPECT_EQ(again.Found()->itemId, record.itemId);
    EXPECT_EQ(again.Found()->total, record.total);
    EXPECT_EQ(again.Found()->validator, record.validator);
    // The 14 bytes of "the first half". Writing goes on behind them without the caller seeking.
    EXPECT_EQ(again.Size(), 14);
    ASSERT_TRUE(again.Write(" and the rest"));
    // The recorded total of 1000 is not held against the 27 bytes present: whether a download is
    // complete is for the caller to know before it commits.
    ASSERT_EQ(again.Commit(true).status, Status::Saved);
    EXPECT_EQ(ReadFile(folder.Path(u"6801.mp4"_qs)), "the first half and the rest");
    EXPECT_EQ(Entries(folder.dir), QStringList{u"6801.mp4"_qs});
}

struct StaleRow {
    const char* name;
    const char* file;
    bool record;
    // Applied as the file's modification time. The rows place the limit somewhere between 6 and 8
    // days.
    int ageDays;
    bool held;             // another process holds it
    bool removed;          // by the clean-up of a run that opens the folder
    bool resumable = true; // its record is a video's that a run could go on with; else an image's
};

// A part goes only when everything holds at once: hidden name, record, age, nobody holding it.
// Each row that is kept breaks exactly one of these, and old_image_part shows that a record nobody
// could resume from still marks the part as the program's own.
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
    {.name = "old_image_part",
     .file = ".6_01.part",
     .record = true,
     .ageDays = 8,
     .held = false,
     .removed = true,
     .resumable = false},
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
        // A total of -1 with an empty validator makes a record that only says whose part it is,
        // with nothing to resume by.
        const QByteArray record = row.resumable ? PartRecord{u"1"_qs, 100, "\"v\"", u"1.mp4"_qs}.Encode()
                                                : PartRecord{u"6"_qs, -1, {}, u"6_01"_qs}.Encode();
        if (::fsetxattr(fd, PartRecord::Attribute, record.constData(), record.size(), 0) != 0) {
            ::close(fd);
            GTEST_SKIP() << "this file system keeps no extended attributes";
        }
    }
    // Access time first, then modification time, each set back by whole days: 8 days are 691,200
    // seconds. This has to come after the bytes are written, since a write would renew the
    // modification time.
    const timespec times[2] = {{::time(nullptr) - row.ageDays * 86400, 0},
                               {::time(nullptr) - row.ageDays * 86400, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    // flock(2) ties the lock to this open file, so it stands in for another process even against
    // an open made in this one. The descriptor must stay open until the clean-up has run, because
    // closing it releases the lock.
    if (row.held)
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    else
        ::close(fd);
    const std::shared_ptr<OutputFolder> opened = OutputFolder::Open(folder.dir);
    ASSERT_TRUE(opened);
    // The folder holds a single file, so the count can only be 1 or 0. The line below checks that
    // the count agrees with the disk.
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
    // The name here is provisional: it gives the part its name while the extension is still
    // unknown.
    PartFile file(opened, u"7_01"_qs);
    ASSERT_TRUE(file.IsOpen()) << file.Error().toStdString();
    ASSERT_TRUE(file.Write("an image"));
    EXPECT_EQ(Entries(folder.dir), QStringList{u".7_01.part"_qs});
    // Has to come before Commit, which puts the file at whatever name was set last.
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
        // The refusal sticks. A caller that overlooks the false result still gets Failed with the
        // same error from Commit, rather than a file saved under the provisional name.
        EXPECT_FALSE(file.SetFinalName(u"../7_01.jpg"_qs));
        const SaveResult saved = file.Commit(true);
        EXPECT_EQ(saved.status, Status::Failed);
        EXPECT_EQ(saved.error, u"../7_01.jpg names no file"_qs);
        EXPECT_EQ(file.Path(), folder.Path(u"7_01"_qs));
    }
    EXPECT_EQ(Entries(folder.dir), QStringList());
    // Looks one level up, where ../7_01.jpg would have landed. Capital letters sort first, hence
    // Temp before outside.
    EXPECT_EQ(Entries(folder.temp.path()), (QStringList{u"Temp"_qs, u"outside"_qs}));
}

// ---- Whose part it is ------------------------------------------------------------------------------------

// A part belongs to the item and the file its record names. A job opens only its own: another item's
// resumable download, or bytes nobody recorded, stay exactly as they were.
struct PartOwnerRow {
    const char* name;
    std::optional<QByteArray> record; // on the part found at the name; none: no record
    QByteArray bytes = "the first half";
    bool present = true; // a part stands at the name
    bool nullId = false;
    // False means the part is somebody else's and has to survive unchanged. True without goesOn
    // means the part is taken over but its bytes are dropped.
    bool opens = true;
    bool goesOn = false; // opened with the bytes found, to go on with them
};

// Item and file name both have to match. The older record format carries no file name, so there
// the item alone decides. An empty part without a record may be taken, as nothing is lost with it.
// Two items whose id is "null" cannot be told apart, so equal ids prove nothing and the part is
// refused.
const PartOwnerRow PartOwnerRows[] = {
    {.name = "no_part", .record = std::nullopt, .bytes = {}, .present = false},
    {.name = "its_own_resumable_part",
     .record = PartRecord{u"6801"_qs, 1000, "\"v1\"", u"6801.mp4"_qs}.Encode(),
     .goesOn = true},
    {.name = "its_own_part_as_release_1_2_recorded_it",
     .record = "mirelo-part 1\n6801\n1000\n\"v1\"",
     .goesOn = true},
    {.name = "its_own_part_that_cannot_be_gone_on_with",
     .record = PartRecord{u"6801"_qs, -1, {}, u"6801.mp4"_qs}.Encode()},
    {.name = "another_items_part",
     .record = PartRecord{u"7000"_qs, 1000, "\"v1\"", u"6801.mp4"_qs}.Encode(),
     .opens = false},
    {.name = "its_own_part_for_another_file",
     .record = PartRecord{u"6801"_qs, 1000, "\"v1\"", u"6801_01.mp4"_qs}.Encode(),
     .opens = false},
    {.name = "bytes_nobody_recorded", .record = std::nullopt, .opens = false},
    {.name = "an_empty_part_nobody_recorded", .record = std::nullopt, .bytes = {}},
    {.name = "a_null_items_part_for_another_null_item",
     .record = PartRecord{u"null"_qs, 1000, "\"v1\"", u"6801.mp4"_qs}.Encode(),
     .nullId = true,
     .opens = false},
};

class PartOwner : public testing::TestWithParam<PartOwnerRow> {};

TEST_P(PartOwner, OpensOnlyItsOwnPartAndRecordsIt) {
    const PartOwnerRow& row = GetParam();
    Folder folder;
    const QString part = folder.Path(u".6801.mp4.part"_qs);
    if (row.present)
        WriteBytes(part, row.bytes);
    if (row.record && ::setxattr(QFile::encodeName(part).constData(), PartRecord::Attribute,
                                 row.record->constData(), static_cast<size_t>(row.record->size()), 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    // A name built from a null id identifies no item, so an unmarked file there is not claimed
    // either.
    const FileOwner owner{
        .itemId = row.nullId ? u"null"_qs : u"6801"_qs, .nullId = row.nullId, .unmarkedIsOurs = !row.nullId};
    {
        PartFile file(folder.Path(u"6801.mp4"_qs), {}, owner);
        ASSERT_EQ(file.IsOpen(), row.opens) << file.Error().toStdString();
        if (!file.IsOpen()) {
            EXPECT_TRUE(file.Error().contains(u".6801.mp4.part belongs to another item's download"_qs))
                << file.Error().toStdString();
        } else {
            // Found tells of a part to go on with, not of any record: the item's own part with a
            // total of -1 opens with nothing found and size 0, its 14 old bytes gone.
            EXPECT_EQ(file.Found().has_value(), row.goesOn);
            EXPECT_EQ(file.Size(), row.goesOn ? row.bytes.size() : 0);
            // From the moment it is opened the part says whose it is and which file it is for.
            const int fd = ::open(QFile::encodeName(part).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // Read through a separate descriptor while the PartFile is still open, so the record
            // must be on disk already and not first written at the end.
            const std::optional<PartRecord> record = PartRecord::Read(fd);
            ::close(fd);
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->itemId, owner.itemId);
            // A part in the older format that is gone on with keeps its record as it was, so its
            // file name reads back empty; in the other rows that open, the record names 6801.mp4.
            // Dereferencing row.record is fine here because every row that goes on has one.
            EXPECT_EQ(record->file,
                      row.goesOn && row.record->startsWith("mirelo-part 1") ? QString() : u"6801.mp4"_qs);
        }
    }
    // Checked after the PartFile is gone, so neither the refused open nor the destructor may have
    // touched the part.
    if (!row.opens) {
        // Untouched, and still there for whoever it belongs to.
        EXPECT_EQ(ReadFile(part), row.bytes);
        char record[4096];
        const ssize_t size =
            ::getxattr(QFile::encodeName(part).constData(), PartRecord::Attribute, record, sizeof record);
        // getxattr returns -1 when there is no attribute. That becomes an empty array and matches
        // rows without a record, so a record added to unrecorded bytes would fail here.
        EXPECT_EQ(size > 0 ? QByteArray(record, size) : QByteArray(), row.record.value_or(QByteArray()));
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, PartOwner, testing::ValuesIn(PartOwnerRows), mirelo::test::RowName{});

// Records of this release and of 1.2 read back; anything else is no record of this program's.
struct RecordRow {
    const char* name;
    QByteArray bytes;
    // None where Decode has to refuse the bytes.
    std::optional<PartRecord> read;
};

// Fields are separated by line ends, so one inside a file name must be encoded to keep the later
// fields in place, and a percent sign has to survive that too. The older format orders them item,
// total, validator and is refused without a validator; the newer one puts the file name after the
// item and accepts a record that cannot be resumed.
const RecordRow RecordRows[] = {
    {.name = "resumable",
     .bytes = PartRecord{u"6801"_qs, 1000, "\"v1\"", u"6801.mp4"_qs}.Encode(),
     .read = PartRecord{u"6801"_qs, 1000, "\"v1\"", u"6801.mp4"_qs}},
    {.name = "not_resumable",
     .bytes = PartRecord{u"6801"_qs, -1, {}, u"6801_01"_qs}.Encode(),
     .read = PartRecord{u"6801"_qs, -1, {}, u"6801_01"_qs}},
    {.name = "a_file_name_with_a_line_end",
     .bytes = PartRecord{u"6801"_qs, -1, {}, u"a\nb%.mp4"_qs}.Encode(),
     .read = PartRecord{u"6801"_qs, -1, {}, u"a\nb%.mp4"_qs}},
    {.name = "release_1_2",
     .bytes = "mirelo-part 1\n6801\n1000\n\"v1\"",
     .read = PartRecord{u"6801"_qs, 1000, "\"v1\"", QString()}},
    {.name = "release_1_2_without_a_validator", .bytes = "mirelo-part 1\n6801\n1000\n", .read = std::nullopt},
    {.name = "no_item", .bytes = "mirelo-part 2\n\n6801.mp4\n\n", .read = std::nullopt},
    {.name = "no_file", .bytes = "mirelo-part 2\n6801\n\n\n", .read = std::nullopt},
    {.name = "a_total_of_nothing", .bytes = "mirelo-part 2\n6801\n6801.mp4\n0\n", .read = std::nullopt},
    {.name = "another_program", .bytes = "something else", .read = std::nullopt},
};

class PartRecords : public testing::TestWithParam<RecordRow> {};

TEST_P(PartRecords, ReadBack) {
    const RecordRow& row = GetParam();
    const std::optional<PartRecord> read = PartRecord::Decode(row.bytes);
    // Stops the test unless both sides have a record or neither does, which makes it valid to
    // dereference row.read after testing only read.
    ASSERT_EQ(read.has_value(), row.read.has_value());
    if (read) {
        EXPECT_EQ(read->itemId, row.read->itemId);
        EXPECT_EQ(read->total, row.read->total);
        EXPECT_EQ(read->validator, row.read->validator);
        EXPECT_EQ(read->file, row.read->file);
    }
}

INSTANTIATE_TEST_SUITE_P(Decode, PartRecords, testing::ValuesIn(RecordRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo
